/*
 * Runs one table of texts and expected results through two parsers: ParseDouble as callers get it,
 * and the strtod form behind it. CheckRows does the comparing through a plain function pointer, so
 * both forms are held to the same rows and a rule is added by adding a row. The last test leaves
 * the table and uses ranges that end in the middle of a longer text, which texts measured with
 * strlen cannot show.
 */
#include "sdk/parse_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace sdk {
namespace {

// General takes a number with or without an exponent. Fixed leaves an exponent unread, so "1e5"
// gives 1.0 after one character, while scientific requires one, so "2.5" fails.
constexpr auto kGeneral = std::chars_format::general;
constexpr auto kFixed = std::chars_format::fixed;
constexpr auto kScientific = std::chars_format::scientific;
// The exponent after "p" is a power of two: "1p4" is 1 * 2^4 = 16, and "-a.8" is -(10 + 8/16) =
// -10.5.
constexpr auto kHex = std::chars_format::hex;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
  const char* text;
  std::chars_format format;
  std::errc error;
  // On result_out_of_range this is still the length of the whole number ("1e309" gives 5); on
  // invalid_argument it is 0, as ptr then stays at the start.
  std::size_t used;  // characters read
  double value;      // when read without an error
};

// std::from_chars' rules for a double, row by row; both ParseDouble and its
// strtod form must give each.
const Row kRows[] = {
    {"0", kGeneral, std::errc(), 1, 0.0},
    {"-0", kGeneral, std::errc(), 2, -0.0},
    {"1.5", kGeneral, std::errc(), 3, 1.5},
    {"-2.25", kGeneral, std::errc(), 5, -2.25},
    {".5", kGeneral, std::errc(), 2, 0.5},
    {"5.", kGeneral, std::errc(), 2, 5.0},
    {"1e3", kGeneral, std::errc(), 3, 1000.0},
    {"1E-2", kGeneral, std::errc(), 4, 0.01},
    {"2.5e+2", kGeneral, std::errc(), 6, 250.0},
    {"0.1", kGeneral, std::errc(), 3, 0.1},
    {"123456789012345678901234567890", kGeneral, std::errc(), 30, 1.2345678901234568e29},
    {"1.7976931348623157e308", kGeneral, std::errc(), 22, 1.7976931348623157e308},
    {"4.9406564584124654e-324", kGeneral, std::errc(), 23, 4.9406564584124654e-324},
    {"2.2250738585072014e-308", kGeneral, std::errc(), 23, 2.2250738585072014e-308},
    {"0e999999", kGeneral, std::errc(), 8, 0.0},
    {"000.000e-999", kGeneral, std::errc(), 12, 0.0},
    // Where the longest number ends, the rest is left unread.
    {"1e", kGeneral, std::errc(), 1, 1.0},
    {"1e+", kGeneral, std::errc(), 1, 1.0},
    {"1.5x", kGeneral, std::errc(), 3, 1.5},
    {"7 ", kGeneral, std::errc(), 1, 7.0},
    {"1..2", kGeneral, std::errc(), 2, 1.0},
    {"0x10", kGeneral, std::errc(), 1, 0.0},
    // No sign but "-", no spaces, no digits: nothing is read.
    {"+1", kGeneral, std::errc::invalid_argument, 0, 0},
    {" 1", kGeneral, std::errc::invalid_argument, 0, 0},
    {"", kGeneral, std::errc::invalid_argument, 0, 0},
    {"-", kGeneral, std::errc::invalid_argument, 0, 0},
    {".", kGeneral, std::errc::invalid_argument, 0, 0},
    {"e5", kGeneral, std::errc::invalid_argument, 0, 0},
    {"--1", kGeneral, std::errc::invalid_argument, 0, 0},
    {"in", kGeneral, std::errc::invalid_argument, 0, 0},
    // Too large or too small for a double.
    {"1e309", kGeneral, std::errc::result_out_of_range, 5, 0},
    {"-1e400", kGeneral, std::errc::result_out_of_range, 6, 0},
    {"1e-400", kGeneral, std::errc::result_out_of_range, 6, 0},
    // Infinities and NaN, in any case.
    {"inf", kGeneral, std::errc(), 3, kInf},
    {"-INFINITY", kGeneral, std::errc(), 9, -kInf},
    {"infin", kGeneral, std::errc(), 3, kInf},
    {"nan", kGeneral, std::errc(), 3, kNaN},
    {"NaN(abc_1)", kGeneral, std::errc(), 10, kNaN},
    {"nan(", kGeneral, std::errc(), 3, kNaN},
    // The formats.
    {"1e5", kFixed, std::errc(), 1, 1.0},
    {"2.5", kFixed, std::errc(), 3, 2.5},
    {"1e5", kScientific, std::errc(), 3, 1e5},
    {"2.5", kScientific, std::errc::invalid_argument, 0, 0},
    {"1e", kScientific, std::errc::invalid_argument, 0, 0},
    {"1p4", kHex, std::errc(), 3, 16.0},
    {"ff", kHex, std::errc(), 2, 255.0},
    {"-a.8", kHex, std::errc(), 4, -10.5},
    {"1P-1", kHex, std::errc(), 4, 0.5},
    {"1p", kHex, std::errc(), 1, 1.0},
    {"0x1", kHex, std::errc(), 1, 0.0},
    {"g", kHex, std::errc::invalid_argument, 0, 0},
    {"1p99999", kHex, std::errc::result_out_of_range, 7, 0},
};

using Parse = std::from_chars_result (*)(const char*, const char*, double&, std::chars_format);

void CheckRows(Parse parse, const char* which) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(which) + " [" + row.text + "]");
    const char* end = row.text + std::strlen(row.text);
    // A value that no row expects, so that a write on failure shows.
    double value = 42;
    const auto result = parse(row.text, end, value, row.format);
    EXPECT_EQ(result.ec, row.error);
    EXPECT_EQ(static_cast<std::size_t>(result.ptr - row.text), row.used);
    if (row.error == std::errc::invalid_argument) {
      EXPECT_EQ(value, 42);
    }
    // Error code and length are checked before this for failing rows too; past it, a row has a
    // number to compare.
    if (row.error != std::errc()) continue;
    // NaN is unequal to itself, so EXPECT_EQ would fail even on a right result. The wanted sign
    // comes from the text, not from kNaN.
    if (std::isnan(row.value)) {
      EXPECT_TRUE(std::isnan(value));
      EXPECT_EQ(std::signbit(value), row.text[0] == '-');
    } else {
      EXPECT_EQ(value, row.value);
      // -0.0 == 0.0 holds, so without the sign bit the row "-0" would pass with a result of plain
      // 0.
      EXPECT_EQ(std::signbit(value), std::signbit(row.value));
    }
  }
}

TEST(ParseDouble, FollowsFromCharsRules) {
  CheckRows([](const char* first, const char* last, double& value,
               std::chars_format format) { return ParseDouble(first, last, value, format); },
            detail::ParseDoubleIsLibrarys() ? "library" : "strtod");
}

TEST(ParseDouble, StrtodFormFollowsTheSameRules) {
  CheckRows(detail::ParseDoubleWithStrtod, "strtod");
}

// Only the text given is read, never a digit past its end.
TEST(ParseDouble, ReadsNothingPastTheEnd) {
  const char text[] = "12345e10";
  // The explicit Parse conversions give both list elements one type; a function and a lambda side
  // by side would leave the list's type undeduced.
  for (Parse parse : {Parse(detail::ParseDoubleWithStrtod),
                      Parse([](const char*f, const char*l, double&v, std::chars_format c) {
                        return ParseDouble(f, l, v, c);
                      })}) {
    double value = 0;
    // The range holds "123", but "45e10" follows in memory. A strtod run directly on this pointer
    // would go on reading and give 12345e10.
    const auto result = parse(text, text + 3, value, kGeneral);
    EXPECT_EQ(result.ec, std::errc());
    EXPECT_EQ(result.ptr, text + 3);
    EXPECT_EQ(value, 123.0);
    // The range is now "12345e". The exponent's digits lie outside it, so the match ends before
    // the "e", at 5 characters.
    const auto partial = parse(text, text + 6, value, kGeneral);
    EXPECT_EQ(partial.ptr, text + 5);
    EXPECT_EQ(value, 12345.0);
  }
}

}  // namespace
}  // namespace sdk
