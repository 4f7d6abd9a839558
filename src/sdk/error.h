#pragma once
// The one error and result type used across vantle: a value or an Error whose
// message is ready for the terminal.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sdk {

class Error {
 public:
  /// What kind of failure this is, for callers that must tell them apart
  /// (a missing configuration file is created, other failures are reported).
  /// Empty and Malformed are files that were read but hold no JSON value:
  /// only white space, or text that does not parse.
  enum class Kind { Generic, NotExist, PermissionDenied, Empty, Malformed };

  Error() = default;
  explicit Error(std::string message, Kind kind = Kind::Generic)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& Message() const { return message_; }
  Kind GetKind() const { return kind_; }
  bool IsNotExist() const { return kind_ == Kind::NotExist; }

 private:
  std::string message_;
  Kind kind_ = Kind::Generic;
};

/// An absent error means success.
using Status = std::optional<Error>;

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace sdk
