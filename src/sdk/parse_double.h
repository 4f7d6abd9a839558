#pragma once
// std::from_chars for a double, on every C++ library the program is built
// with: libc++ before LLVM 20 (macOS) has no floating-point from_chars, so
// there the same rules are kept on strtod.

#include <charconv>

namespace sdk {

/// Reads a double from [first, last) as std::from_chars does: an optional
/// "-" (never "+" or spaces), then digits with an optional fraction and,
/// as `format` allows, an exponent (hexadecimal digits without "0x" and a
/// "p" exponent for chars_format::hex), or inf, infinity, nan, nan(...).
/// `ptr` is past the longest match; out of range leaves `value` as it was.
std::from_chars_result ParseDouble(const char* first, const char* last, double& value,
                                   std::chars_format format = std::chars_format::general);

namespace detail {
/// ParseDouble on strtod: what a library without floating-point
/// from_chars uses, built on every system so that tests hold it against
/// the library's own where there is one.
std::from_chars_result ParseDoubleWithStrtod(const char* first, const char* last, double& value,
                                             std::chars_format format);
/// Whether ParseDouble is the C++ library's own from_chars.
bool ParseDoubleIsLibrarys();
}  // namespace detail

}  // namespace sdk
