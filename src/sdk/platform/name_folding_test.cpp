#include "sdk/platform/name_folding.h"

#include <gtest/gtest.h>

#include "sdk/platform/testing/name_clashes.h"

namespace sdk::platform {
namespace {

std::string joined(const std::vector<std::string_view>& steps) {
  std::string path;
  for (const auto step : steps) path += (path.empty() ? "" : "/") + std::string(step);
  return path;
}

// The pairs that are one file on macOS fold alike, and so does one spelling
// twice; all others do not.
TEST(NameFolding, PairsFoldAlikeExactlyWhenMacOsTakesThemForOneFile) {
  for (const auto& pair : testing::PathPairs()) {
    const std::string first = joined(pair.first), second = joined(pair.second);
    EXPECT_EQ(FoldedName(first) == FoldedName(second), pair.oneFileOnMac || first == second)
        << first << " | " << second;
  }
}

TEST(NameFolding, FoldedForms) {
  const struct {
    std::string_view name;
    std::string_view folded;
  } rows[] = {
      {"", ""},
      {"Makefile.in", "MAKEFILE.IN"},
      {"caf\xC3\xA9", "CAFE\xCC\x81"},                           // é: E and the combining acute
      {"\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8ANGSTRO\xCC\x88M"},    // Å, ö
      {"\xE2\x84\xAB", "A\xCC\x8A"},                             // the Ångström sign is Å
      {"\xCF\x82", "\xCE\xA3"},                                  // final sigma: Σ
      {"\xC3\x9F", "\xC3\x9F"},                                  // ß has no one-letter capital
      {"\xD0\xB4\xD0\xBE\xD0\xBA", "\xD0\x94\xD0\x9E\xD0\x9A"},  // док
      {"a\xCC\x82\xCC\xA3", "A\xCC\xA3\xCC\x82"},                // marks in canonical order
      {"\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // 한: its letters
      {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1"},              // 가: no final letter
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X"},                // four bytes kept
      // Bytes that are not UTF-8 stay as they are, and the rest still folds.
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},
      {"\xC3(", "\xC3("},
      {"\xC0\xAF", "\xC0\xAF"},            // an overlong "/"
      {"\xED\xA0\x80z", "\xED\xA0\x80Z"},  // a surrogate
      {"\xE2\x82", "\xE2\x82"},            // cut short
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FoldedName(row.name), row.folded) << row.name;
  }
}

}  // namespace
}  // namespace sdk::platform
