#pragma once
// Questions on the terminal whose typed answer is stored into a caller's
// variable (text, yes/no, integer, floating point), or one text picked from a
// numbered list.

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "sdk/error.h"

namespace sdk::terminal {

// The fixed errors; their texts are what callers see.
Error ErrInputEmpty();
Error ErrInputNotNumber();
Error ErrInputNotFloatNumber();
Error ErrInputNotBool();
Error ErrInputOutOfRange();

/// Where an answer goes: a pointer to a bool, an integer of any width and
/// signedness, a float or double, a std::string, or a std::any whose current
/// content is one of those (the content's type decides how the answer is
/// read). Other pointers are accepted here and rejected by Resolve.
class Destination {
 public:
  Destination(std::nullptr_t) {}  // NOLINT: implicit on purpose, like the pointers below

  template <class T>
  Destination(T* target)  // NOLINT: implicit on purpose
      : target_(target) {
    static_assert(!std::is_const_v<T> && !std::is_volatile_v<T>,
                  "an answer cannot be stored through a const or volatile pointer");
    if (target == nullptr) return;
    if constexpr (std::is_same_v<T, bool>) {
      kind_ = Kind::Bool;
    } else if constexpr (isInteger<T>() && std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      size_ = sizeof(T);
    } else if constexpr (isInteger<T>()) {
      kind_ = Kind::Unsigned;
      size_ = sizeof(T);
    } else if constexpr (std::is_same_v<T, float>) {
      kind_ = Kind::Float32;
    } else if constexpr (std::is_same_v<T, double>) {
      kind_ = Kind::Float64;
    } else if constexpr (std::is_same_v<T, std::string>) {
      kind_ = Kind::String;
    } else if constexpr (std::is_same_v<T, std::any>) {
      kind_ = Kind::Dynamic;
    } else {
      kind_ = Kind::Unknown;
      unknownType_ = &typeid(T);
    }
  }

  /// The type's name as errors show it, e.g. "int32_t*" or "std::string*".
  std::string TypeName() const;

 private:
  friend class Prompt;
  enum class Kind { Nil, Unknown, Bool, Signed, Unsigned, Float32, Float64, String, Dynamic };

  template <class T>
  static constexpr bool isInteger() {
    // Character types hold text, not numbers.
    return std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
           !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;
  }

  /// Why this destination cannot take an answer, or nothing.
  std::optional<std::string> Problem() const;
  /// The kind that decides how an answer is read (a std::any's content).
  Kind Effective() const;
  bool IsBool() const { return Effective() == Kind::Bool; }
  bool IsString() const { return kind_ == Kind::String; }
  /// The current value in its default textual form.
  std::string Current() const;
  /// Converts the answer and stores it; the variable is untouched on an error.
  Status Assign(const std::string& answer);

  void* target_ = nullptr;
  Kind kind_ = Kind::Nil;
  size_t size_ = 0;
  const std::type_info* unknownType_ = nullptr;
};

struct PromptOptions {
  bool Required = false;     // an empty answer is not accepted
  bool HideInput = false;    // typed characters are not echoed
  bool HideDefault = false;  // neither the current value nor the yes/no hint is shown
  bool NoLoop = false;       // the first error is returned instead of asking again
  std::function<Status(const std::string&)> ValidateFunc;
};

class Prompt {
 public:
  /// inputFd is the descriptor behind reader when it is a file of the
  /// operating system; left empty, it is 0 for Stdin() and none otherwise.
  /// Only such a file can be a terminal.
  Prompt(std::string message, std::vector<std::string> choices, PromptOptions options,
         std::istream& reader, std::ostream& writer, std::optional<int> inputFd = std::nullopt);

  /// With no choices, asks for one value; otherwise for a choice by number,
  /// which only a std::string destination can take.
  Status Resolve(Destination destination);

 private:
  Status resolveSingle(Destination& destination);
  Status resolveChoice(Destination& destination);
  std::string singleText(const Destination& destination) const;
  std::string choiceText(const std::string& current) const;
  Result<std::string> readAnswer(const std::string& text);
  Result<std::string> readLine();
  Result<std::string> readHidden();
  void writeLine(const std::string& text);

  std::string message_;
  std::vector<std::string> choices_;
  PromptOptions options_;
  std::istream& reader_;
  std::ostream& writer_;
  int inputFd_ = -1;
};

}  // namespace sdk::terminal
