/*
 * Asks questions on a stream pair and converts typed lines into a caller's variable. `Resolve`
 * first checks that the destination can take an answer, then loops: build the question text, read
 * a line, validate, convert, store. The parse helpers turn text into the widest type of its
 * family, and the store helpers then narrow it to the variable's size. A `std::any` is handled by
 * looking up its current content and repeating the same operation on that content. An empty
 * `Status` means success throughout, so `if (!status)` is the good path.
 */
#include "sdk/terminal/prompt.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "sdk/parse_double.h"
#include "sdk/platform/console.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/std_streams.h"

namespace sdk::terminal {

Error ErrInputEmpty() { return Error("input is empty"); }
Error ErrInputNotNumber() { return Error("input is not a number"); }
Error ErrInputNotFloatNumber() { return Error("input is not a floating point number"); }
Error ErrInputNotBool() { return Error("input must be 'y', 'n', 'yes' or 'no'"); }
// Reported for a number that parses but does not fit the variable or the list of choices. Digits
// beyond the 64-bit range give `ErrInputNotNumber` instead, because parsing already fails there.
Error ErrInputOutOfRange() { return Error("input is out of range"); }

namespace {

std::string demangle(const std::type_info& type) {
  int status = 0;
  // `__cxa_demangle` allocates its result with malloc, so the pointer must be released with
  // `std::free` and not with delete.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // If demangling fails, the raw type name is used, so an error message still has something to
  // show.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Calls f with a pointer to the slot's content when its type is one a
// destination can take; false otherwise.
template <class T, class F>
bool tryContent(std::any& slot, F& f) {
  // The pointer form of `any_cast` gives null on a different type or an empty slot, where the
  // reference form would throw.
  T* content = std::any_cast<T>(&slot);
  if (content == nullptr) return false;
  f(content);
  return true;
}

// `any_cast` matches exact types without converting, so `int`, `long` and `long long` are listed
// separately even where two of them have the same width. The `||` chain stops at the first match,
// so f runs at most once; `Assign` relies on this because its callback replaces the slot's
// content. A new content type must be added here as well as in the `Destination` constructor.
template <class F>
bool withContent(std::any& slot, F f) {
  return tryContent<bool>(slot, f) || tryContent<std::string>(slot, f) ||
         tryContent<int>(slot, f) || tryContent<long>(slot, f) || tryContent<long long>(slot, f) ||
         tryContent<short>(slot, f) || tryContent<signed char>(slot, f) ||
         tryContent<unsigned>(slot, f) || tryContent<unsigned long>(slot, f) ||
         tryContent<unsigned long long>(slot, f) || tryContent<unsigned short>(slot, f) ||
         tryContent<unsigned char>(slot, f) || tryContent<double>(slot, f) ||
         tryContent<float>(slot, f);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at most 2^64-1.
std::optional<uint64_t> parseDigits(std::string_view s) {
  // A lone sign reaches this point as empty text and is refused here.
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. With
    // value 1844674407370955161, digit 5 still passes and gives 2^64-1, while digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// An optional sign and decimal digits within the 64-bit signed range.
Result<int64_t> parseSigned(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    // Only one sign is removed: "+-5" leaves "-5", which `parseDigits` refuses.
    s.remove_prefix(1);
  }
  std::optional<uint64_t> magnitude = parseDigits(s);
  constexpr uint64_t maxPositive = std::numeric_limits<int64_t>::max();
  // The negative side reaches one further than the positive: 9223372036854775808 is accepted only
  // after a minus.
  if (!magnitude || *magnitude > maxPositive + (negative ? 1 : 0)) return ErrInputNotNumber();
  if (!negative) return static_cast<int64_t>(*magnitude);
  // 2^63 has no positive `int64_t` counterpart to negate, so the minimum is returned directly.
  if (*magnitude == maxPositive + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(*magnitude);
}

// Takes no sign at all, so both "-1" and "+1" are refused as not being numbers.
Result<uint64_t> parseUnsigned(std::string_view s) {
  std::optional<uint64_t> value = parseDigits(s);
  if (!value) return ErrInputNotNumber();
  return *value;
}

// A decimal number with an optional fraction and exponent; infinities, NaN
// and hexadecimal forms are not numbers a user types here.
Result<double> parseFloat(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // With the sign gone, the next character must be a digit or a point. This refuses a second sign
  // as well as words such as "inf" and "nan" before the parser sees them.
  if (s.empty() || !(isDigit(s[0]) || s[0] == '.')) return ErrInputNotFloatNumber();
  double value = 0;
  auto [end, ec] = ParseDouble(s.data(), s.data() + s.size(), value);
  // The whole text must be consumed; a valid number followed by other characters is an error. This
  // check comes before the range check, so the `strtod` fallback below only sees text that was
  // read to its end.
  if (end != s.data() + s.size()) return ErrInputNotFloatNumber();
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds towards zero, too large is no number.
    std::string copy(s);
    // `strtod` tells the two range errors apart: "1e-400" gives 0 and is accepted, "1e400" gives
    // infinity and is refused. It needs a terminated string, hence the copy.
    value = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) return ErrInputNotFloatNumber();
  } else if (ec != std::errc()) {
    return ErrInputNotFloatNumber();
  }
  return negative ? -value : value;
}

// Folds only ASCII letters, so the result does not depend on the locale. No trimming happens here;
// " yes" would be refused.
Result<bool> parseBool(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "y" || lower == "yes") return true;
  if (lower == "n" || lower == "no") return false;
  return ErrInputNotBool();
}

// The shortest text that reads back as the same value: plain digits for
// exponents from -4 to 5, otherwise d.ddde±XX.
template <class F>
std::string formatFloat(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, `to_chars` writes the fewest digits that identify a value of type F.
  // Keeping F as float matters: 0.1f gives "0.1", while the same value widened to double would
  // need many more digits.
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  // Collects the significant digits without the point, so the layout below depends only on digits
  // and exponent. For 123456 the text "1.23456e+05" becomes digits "123456" and exponent 5.
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp = text.substr(e + 1);
  // `from_chars` accepts a minus but not a plus, so the plus has to go first.
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

  if (exponent < -4 || exponent >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    int magnitude = std::abs(exponent);
    // The exponent has at least two digits: 1e6 is shown as "1e+06".
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  int point = exponent + 1;  // digits before the decimal point
  // Three layouts follow. 0.0001 has exponent -4 and point -3, giving "0." plus three zeros plus
  // "1". 100 has digits "1" and point 3, so two zeros are appended. 2.5 has digits "25" and point
  // 1, so the point goes in between.
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  return out;
}

// Copies bytes instead of dereferencing a cast pointer, because the variable may be declared as
// another type of the same size, such as `long long` read as `int64_t`, and access through the
// wrong type is undefined.
template <class T>
T load(const void* target) {
  T value;
  std::memcpy(&value, target, sizeof value);
  return value;
}

template <class T>
void store(void* target, T value) {
  std::memcpy(target, &value, sizeof value);
}

// Picks the fixed-width type by size alone. `to_string` promotes the one-byte case to int, so it
// prints a number and not a character.
std::string currentSigned(const void* target, size_t size) {
  switch (size) {
    case 1:
      return std::to_string(load<int8_t>(target));
    case 2:
      return std::to_string(load<int16_t>(target));
    case 4:
      return std::to_string(load<int32_t>(target));
    default:
      return std::to_string(load<int64_t>(target));
  }
}

std::string currentUnsigned(const void* target, size_t size) {
  switch (size) {
    case 1:
      return std::to_string(load<uint8_t>(target));
    case 2:
      return std::to_string(load<uint16_t>(target));
    case 4:
      return std::to_string(load<uint32_t>(target));
    default:
      return std::to_string(load<uint64_t>(target));
  }
}

// A number that does not fit the variable is refused rather than cut to its
// width, which would store a different number than the one typed.
Status storeSigned(void* target, size_t size, int64_t value) {
  int bits = static_cast<int>(size * 8);
  // Eight-byte variables need no check, and shifting by 63 would not give a usable positive limit.
  // For one byte the limit is 128, so -128 to 127 pass.
  if (bits < 64) {
    int64_t limit = int64_t{1} << (bits - 1);
    if (value < -limit || value >= limit) return ErrInputOutOfRange();
  }
  switch (size) {
    case 1:
      store(target, static_cast<int8_t>(value));
      break;
    case 2:
      store(target, static_cast<int16_t>(value));
      break;
    case 4:
      store(target, static_cast<int32_t>(value));
      break;
    default:
      store(target, value);
      break;
  }
  return std::nullopt;
}

Status storeUnsigned(void* target, size_t size, uint64_t value) {
  // The size test must come first, since shifting a 64-bit value by 64 is undefined. For two
  // bytes, 65535 >> 16 is 0 and fits, while 65536 >> 16 is 1 and is refused.
  if (size < 8 && value >> (size * 8) != 0) return ErrInputOutOfRange();
  switch (size) {
    case 1:
      store(target, static_cast<uint8_t>(value));
      break;
    case 2:
      store(target, static_cast<uint16_t>(value));
      break;
    case 4:
      store(target, static_cast<uint32_t>(value));
      break;
    default:
      store(target, value);
      break;
  }
  return std::nullopt;
}

// Unicode white space, as typed answers may carry it at either end.
bool isSpaceRune(uint32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The rune encoded by exactly these bytes, or none when they are not one
// well-formed character of at most three bytes (no white space needs four).
std::optional<uint32_t> decode(std::string_view b) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  auto cont = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  if (b.size() == 1 && byte(0) < 0x80) return byte(0);
  // Lead bytes below 0xC2 would be overlong forms of ASCII. C2 A0 gives 2 << 6 | 0x20, which is
  // 0xA0, the no-break space.
  if (b.size() == 2 && byte(0) >= 0xC2 && byte(0) <= 0xDF && cont(1))
    return (uint32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
  if (b.size() == 3 && (byte(0) & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    uint32_t r =
        (uint32_t{byte(0)} & 0x0F) << 12 | (uint32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    // Smaller values would be overlong encodings of characters that fit in two bytes.
    if (r >= 0x800) return r;
  }
  return std::nullopt;
}

// Gives the byte length of one white space character at the front, or 0, which ends the loop in
// `trimSpace`.
size_t leadingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (auto r = decode(s.substr(0, n)); r && isSpaceRune(*r)) return n;
  }
  return 0;
}

// Tries the shortest suffix first. For a trailing C2 A0, the lone A0 does not decode, so the
// two-byte attempt is the one that matches and the character is never split.
size_t trailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (auto r = decode(s.substr(s.size() - n)); r && isSpaceRune(*r)) return n;
  }
  return 0;
}

// Removes one character per pass from each end. Text of white space alone becomes empty, and bytes
// that are not valid UTF-8 stop the trimming and are kept.
std::string trimSpace(std::string_view s) {
  while (size_t n = leadingSpace(s)) s.remove_prefix(n);
  while (size_t n = trailingSpace(s)) s.remove_suffix(n);
  return std::string(s);
}

Error readFailure(const std::istream& in) { return Error(in.eof() ? "EOF" : "read error"); }

}  // namespace

std::string Destination::TypeName() const {
  switch (kind_) {
    case Kind::Nil:
      return "nil";
    case Kind::Unknown:
      // The stored `type_info` describes the pointed-to type, so the star is added here.
      return demangle(*unknownType_) + "*";
    case Kind::Bool:
      return "bool*";
    case Kind::Signed:
      return "int" + std::to_string(size_ * 8) + "_t*";
    case Kind::Unsigned:
      return "uint" + std::to_string(size_ * 8) + "_t*";
    case Kind::Float32:
      return "float*";
    case Kind::Float64:
      return "double*";
    case Kind::String:
      return "std::string*";
    case Kind::Dynamic:
      return "std::any*";
  }
  return "";
}

std::optional<std::string> Destination::Problem() const {
  switch (kind_) {
    case Kind::Nil:
      return "invalid destination: nil";
    case Kind::Unknown:
      return "invalid destination: unknown type " + TypeName();
    case Kind::Dynamic: {
      // `Effective` gives `Unknown` both for an empty slot and for unsupported content; the name
      // below distinguishes them.
      if (Effective() != Kind::Unknown) return std::nullopt;
      auto* slot = static_cast<std::any*>(target_);
      std::string name = slot->has_value() ? demangle(slot->type()) : "<nil>";
      return "invalid destination: pointer to an interface of an unknown type " + name;
    }
    default:
      return std::nullopt;
  }
}

// Wraps the content's address in a new `Destination` so that the constructor stays the single
// place that maps types to kinds. The kind stays `Unknown` when `withContent` finds no match.
Destination::Kind Destination::Effective() const {
  if (kind_ != Kind::Dynamic) return kind_;
  Kind kind = Kind::Unknown;
  withContent(*static_cast<std::any*>(target_),
              [&](auto* content) { kind = Destination(content).kind_; });
  return kind;
}

std::string Destination::Current() const {
  switch (kind_) {
    case Kind::Bool:
      return load<bool>(target_) ? "true" : "false";
    case Kind::Signed:
      return currentSigned(target_, size_);
    case Kind::Unsigned:
      return currentUnsigned(target_, size_);
    case Kind::Float32:
      return formatFloat(load<float>(target_));
    case Kind::Float64:
      return formatFloat(load<double>(target_));
    case Kind::String:
      return *static_cast<const std::string*>(target_);
    case Kind::Dynamic: {
      std::string text;
      withContent(*static_cast<std::any*>(target_),
                  [&](auto* content) { text = Destination(content).Current(); });
      return text;
    }
    default:
      return "";
  }
}

// Each case parses fully before it writes, which is what leaves the variable unchanged on an
// error.
Status Destination::Assign(const std::string& answer) {
  switch (kind_) {
    case Kind::Bool: {
      Result<bool> value = parseBool(answer);
      if (!value) return value.error();
      store(target_, *value);
      return std::nullopt;
    }
    case Kind::Signed: {
      Result<int64_t> value = parseSigned(answer);
      if (!value) return value.error();
      return storeSigned(target_, size_, *value);
    }
    case Kind::Unsigned: {
      Result<uint64_t> value = parseUnsigned(answer);
      if (!value) return value.error();
      return storeUnsigned(target_, size_, *value);
    }
    case Kind::Float32: {
      Result<double> value = parseFloat(answer);
      if (!value) return value.error();
      auto narrow = static_cast<float>(*value);
      // 1e39 is a valid double but has no finite float, so it is out of range and not a malformed
      // number.
      if (std::isinf(narrow)) return ErrInputOutOfRange();
      store(target_, narrow);
      return std::nullopt;
    }
    case Kind::Float64: {
      Result<double> value = parseFloat(answer);
      if (!value) return value.error();
      store(target_, *value);
      return std::nullopt;
    }
    case Kind::String:
      *static_cast<std::string*>(target_) = answer;
      return std::nullopt;
    case Kind::Dynamic: {
      auto& slot = *static_cast<std::any*>(target_);
      Status status = Error("invalid destination");
      withContent(slot, [&](auto* content) {
        // Converts into a fresh value of the content's own type and replaces the slot only on
        // success, so a failed answer keeps the old content and a successful one keeps the type.
        std::remove_pointer_t<decltype(content)> fresh{};
        status = Destination(&fresh).Assign(answer);
        if (!status) slot = std::move(fresh);
      });
      return status;
    }
    default:
      return Error(Problem().value_or("invalid destination"));
  }
}

// Keeps references to both streams, so they must outlive the prompt. An `inputFd_` of -1 means
// that no descriptor is known, and the reader is then treated as no terminal.
Prompt::Prompt(std::string message, std::vector<std::string> choices, PromptOptions options,
               std::istream& reader, std::ostream& writer, std::optional<int> inputFd)
    : message_(std::move(message)),
      choices_(std::move(choices)),
      options_(std::move(options)),
      reader_(reader),
      writer_(writer),
      inputFd_(inputFd.value_or(&reader == &Stdin() ? platform::kStdinDescriptor : -1)) {}

Status Prompt::Resolve(Destination destination) {
  return choices_.empty() ? resolveSingle(destination) : resolveChoice(destination);
}

std::string Prompt::singleText(const Destination& destination) const {
  if (options_.HideDefault) return message_;
  if (destination.IsBool()) {
    if (options_.Required) return message_ + " [y/n]";
    // The capital letter marks what an empty answer keeps. A required prompt has no such default,
    // so its hint is neutral.
    return message_ + (destination.Current() == "true" ? " [Y/n]" : " [y/N]");
  }
  if (options_.Required) return message_;
  return message_ + " (" + destination.Current() + ")";
}

std::string Prompt::choiceText(const std::string& current) const {
  std::string text = message_;
  size_t selected = 0;
  for (size_t i = 0; i < choices_.size(); ++i) {
    text += "\n" + std::to_string(i + 1) + ". " + choices_[i];
    // No break here: with duplicate texts the last matching position is shown. Zero stays for a
    // current text that is not in the list and gives " ()".
    if (choices_[i] == current) selected = i + 1;
  }
  text += "\nEnter a number";
  if (!options_.HideDefault && !options_.Required) {
    text += selected > 0 ? " (" + std::to_string(selected) + ")" : std::string(" ()");
  }
  return text;
}

void Prompt::writeLine(const std::string& text) {
  writer_ << text << '\n';
  writer_.flush();
}

// An answer counts only once its line break arrives; at the end of input the partial line is
// dropped. Trimming also removes the carriage return of a CRLF ending.
Result<std::string> Prompt::readLine() {
  std::string line;
  char c = 0;
  while (reader_.get(c)) {
    if (c == '\n') return trimSpace(line);
    line += c;
  }
  return readFailure(reader_);
}

Result<std::string> Prompt::readHidden() {
  // When echo cannot be switched off, the answer is read as an ordinary line, which also means
  // that it is trimmed.
  if (!platform::HideInput(inputFd_)) return readLine();

  std::string line;
  bool ended = false;
  char c = 0;
  while (reader_.get(c)) {
    if (c == '\n') {
      ended = true;
      break;
    }
    // Only carriage returns are dropped; spaces can belong to a password and stay.
    if (c != '\r') line += c;
  }
  // End of input after some characters still completes the answer.
  bool ok = ended || (reader_.eof() && !line.empty());
  Error failure = ok ? Error() : readFailure(reader_);

  // Must run on success and failure alike, so it comes before both returns; otherwise the terminal
  // would stay without echo.
  platform::ShowInput();

  if (!ok) return failure;
  return line;
}

Result<std::string> Prompt::readAnswer(const std::string& text) {
  writer_ << text << PromptColor(">") << ' ';
  // The question has no line break, so without the flush it could stay in the buffer while the
  // read below waits.
  writer_.flush();
  bool terminal = inputFd_ >= 0 && platform::IsTerminal(inputFd_);
  if (options_.HideInput) {
    Result<std::string> answer = terminal ? readHidden() : readLine();
    // The user's own line break is not shown while echo is off, so one is written to keep later
    // output off the question's line.
    writeLine("");
    return answer;
  }
  Result<std::string> answer = readLine();
  // A terminal shows what was typed; from a pipe the output would lack it.
  if (answer && !terminal) writeLine(*answer);
  return answer;
}

Status Prompt::resolveSingle(Destination& destination) {
  if (auto problem = destination.Problem()) return Error(message_ + " (" + *problem + ")");
  for (;;) {
    Result<std::string> answer = readAnswer(singleText(destination));
    // Read errors end the loop even without `NoLoop`; asking again at the end of input would
    // repeat forever.
    if (!answer) return answer.error();
    if (answer->empty()) {
      // An empty answer counts as success and leaves the variable as it was, without calling
      // `ValidateFunc`.
      if (!options_.Required) return std::nullopt;
      if (options_.NoLoop) return ErrInputEmpty();
      writeLine(FailureColor("Enter a value."));
      continue;
    }
    Status status;
    if (options_.ValidateFunc) status = options_.ValidateFunc(*answer);
    // Conversion runs only when validation raised no error, so a rejected answer never reaches the
    // variable.
    if (!status) status = destination.Assign(*answer);
    if (!status) return std::nullopt;
    if (options_.NoLoop) return status;
    writeLine(FailureColor("Invalid input: " + status->Message()));
  }
}

Status Prompt::resolveChoice(Destination& destination) {
  if (destination.kind_ == Destination::Kind::Nil) {
    return Error(message_ + " (invalid destination: nil)");
  }
  // Looks at the destination's own kind, so a `std::any` holding a string is refused here although
  // `resolveSingle` would accept it.
  if (!destination.IsString()) {
    return Error(message_ + " (unsupported destination type: " + destination.TypeName() + ")");
  }
  // Refers to the caller's own string, so the question can mark its current value and a valid
  // choice is written straight into it.
  auto& chosen = *static_cast<std::string*>(destination.target_);
  for (;;) {
    Result<std::string> answer = readAnswer(choiceText(chosen));
    if (!answer) return answer.error();
    if (answer->empty()) {
      if (!options_.Required) return std::nullopt;
      if (options_.NoLoop) return ErrInputEmpty();
      writeLine(FailureColor("Enter a number."));
      continue;
    }
    Status status;
    // Signed parsing lets "-1" be reported as out of range and not as "not a number". The lower
    // bound is tested before the cast to unsigned, and the typed number is one-based, so 2 selects
    // index 1.
    Result<int64_t> number = parseSigned(*answer);
    if (!number) {
      status = ErrInputNotNumber();
    } else if (*number < 1 || static_cast<uint64_t>(*number) > choices_.size()) {
      status = ErrInputOutOfRange();
    } else {
      chosen = choices_[static_cast<size_t>(*number - 1)];
      return std::nullopt;
    }
    if (options_.NoLoop) return status;
    writeLine(FailureColor("Invalid selection: " + status->Message()));
  }
}

}  // namespace sdk::terminal
