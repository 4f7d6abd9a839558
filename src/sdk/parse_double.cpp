/*
 * Converts the text in [first, last) to a double, through std::from_chars where the feature macro
 * reports it and otherwise through a scan that ends in strtod. The scan decides which bytes belong
 * to the number and passes strtod only those, so the format's rules and the returned end pointer
 * are settled here. On failure, value keeps what it held.
 */
#include "sdk/parse_double.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <version>

namespace sdk {
namespace detail {
namespace {

bool isDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [p, last) starts with `word`, ignoring case.
bool startsWith(const char* p, const char* last, const char* word) {
  // Only the text is lowered, so `word` must be given in lower case.
  for (; *word != '\0'; ++p, ++word) {
    if (p == last || lower(*p) != *word) return false;
  }
  return true;
}

}  // namespace

std::from_chars_result ParseDoubleWithStrtod(const char* first, const char* last, double& value,
                                             std::chars_format format) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;

  if (startsWith(p, last, "inf")) {
    p += 3;
    // All or nothing: "infinit" is read as "inf" and ends before the second "i".
    if (startsWith(p, last, "inity")) p += 5;
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return {p, std::errc()};
  }
  if (startsWith(p, last, "nan")) {
    p += 3;
    if (p != last && *p == '(') {
      const char* q = p + 1;
      while (q != last &&
             (isDigit(*q, true) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_')) {
        ++q;
      }
      // Without the closing parenthesis the end stays right after "nan".
      if (q != last && *q == ')') p = q + 1;
    }
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    return {p, std::errc()};
  }

  const bool hex = format == std::chars_format::hex;
  const char* digitsStart = p;
  bool anyDigit = false, nonzero = false;
  for (; p != last && isDigit(*p, hex); ++p) anyDigit = true, nonzero |= *p != '0';
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && isDigit(*p, hex); ++p) anyDigit = true, nonzero |= *p != '0';
  }
  // Reached by "", "-", "." and "+1", since a plus sign is not accepted.
  if (!anyDigit) return {first, std::errc::invalid_argument};

  const bool exponentAllowed =
      hex || (format & std::chars_format::scientific) != std::chars_format{};
  // The general format also has the scientific bit, but only scientific alone insists on an
  // exponent.
  const bool exponentRequired = !hex && format == std::chars_format::scientific;
  bool hasExponent = false;
  if (exponentAllowed && p != last && lower(*p) == (hex ? 'p' : 'e')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && isDigit(*q, false)) {
      while (q != last && isDigit(*q, false)) ++q;
      // Moved only once a digit is seen, so "1e+" in general format reads 1 and ends at "e".
      p = q;
      hasExponent = true;
    }
  }
  if (exponentRequired && !hasExponent) return {first, std::errc::invalid_argument};

  // strtod reads the C locale's decimal point, which this process never
  // changes; it wants "0x" before hexadecimal digits.
  std::string text = negative ? "-" : "";
  if (hex) text += "0x";
  // The copy also gives strtod the terminating null that the caller's range may lack.
  text.append(digitsStart, p);
  errno = 0;
  const double result = std::strtod(text.c_str(), nullptr);
  // A zero from nonzero digits is an underflow: "1e-400" is out of range, while "0e5" is a true
  // zero.
  if (std::isinf(result) || (result == 0 && nonzero)) return {p, std::errc::result_out_of_range};
  value = result;
  return {p, std::errc()};
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
bool ParseDoubleIsLibrarys() { return true; }
#else
bool ParseDoubleIsLibrarys() { return false; }
#endif

}  // namespace detail

std::from_chars_result ParseDouble(const char* first, const char* last, double& value,
                                   std::chars_format format) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  return std::from_chars(first, last, value, format);
#else
  return detail::ParseDoubleWithStrtod(first, last, value, format);
#endif
}

}  // namespace sdk
