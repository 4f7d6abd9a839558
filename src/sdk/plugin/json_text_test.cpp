#include "sdk/plugin/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace sdk::plugin {
namespace {

using namespace std::string_literals;

// What the JSON library prints for the same text, compact, UTF-8 kept,
// ill-formed sequences replaced: the writer must not differ from it.
std::string libraryText(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string written(const std::string& s) {
  std::string out;
  AppendJSONString(out, s);
  return out;
}

TEST(JSONTextTest, EscapesAndReplacementsAsTheLibraryPrintsThem) {
  const std::vector<std::string> cases = {
      "",
      "plain text / slash",
      "quote \" backslash \\ controls \b\f\n\r\t \x01\x1f \x7f",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
      // Lead bytes that start nothing, and stray continuation bytes.
      "\x80 \xBF \xC0\xAF \xC1\xBF \xF5\x80\x80\x80 \xFF",
      // Overlong forms, surrogates, past U+10FFFF.
      "\xE0\x80\xAF \xE0\x9F\xBF \xED\xA0\x80 \xED\xBF\xBF \xF0\x8F\xBF\xBF \xF4\x90\x80\x80",
      // Sequences cut by an ASCII byte, by another lead byte, by the end.
      "\xC3"
      "A \xE2\x82"
      "B \xF0\x9F\x98"
      "C",
      "\xE2\xC3\xA9 \xF0\x9F\xE2\x82\xAC",
      "end \xF0\x9F\x98",
      "\xE2",
      std::string("nul \0 inside", 12),
  };
  for (const auto& s : cases) EXPECT_EQ(written(s), libraryText(s)) << testing::PrintToString(s);
}

TEST(JSONTextTest, RandomBytesAsTheLibraryPrintsThem) {
  std::mt19937 rng(20261215);
  // Mostly bytes that matter to UTF-8, with some ASCII and controls.
  const std::string alphabet =
      "\x00\x01\x1f \"\\a\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xed\xee\xef"
      "\xf0\xf1\xf3\xf4\xf5\xff"s;
  for (int n = 0; n < 20000; ++n) {
    std::string s(std::uniform_int_distribution<size_t>(0, 12)(rng), '\0');
    for (char& c : s)
      c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    ASSERT_EQ(written(s), libraryText(s)) << testing::PrintToString(s);
  }
}

TEST(JSONTextTest, LongMostlyPlainTextsAsTheLibraryPrintsThem) {
  // Runs long enough to be read a word at a time, broken now and then.
  std::mt19937 rng(15122026);
  const std::string plain =
      "aZ ~!#[]\x7f"
      "09";
  const std::string other = "\x00\x1f\"\\\x80\xc3\xa9\xe2\x82\xac\xff"s;
  for (int n = 0; n < 5000; ++n) {
    std::string s(std::uniform_int_distribution<size_t>(0, 40)(rng), '\0');
    for (char& c : s) {
      const std::string& from = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? other : plain;
      c = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    }
    ASSERT_EQ(written(s), libraryText(s)) << testing::PrintToString(s);
  }
}

TEST(JSONTextTest, PlainRunsEndAtTheFirstByteThatNeedsALook) {
  // Neighbours of the bytes that stop a run: space after the controls, "!"
  // and "#" around the quote, "[" and "]" around the backslash, DEL before
  // the bytes past ASCII.
  const std::string background =
      " !#[]~\x7f"
      "a";
  for (char stop : "\x00\"\\\x01\x1f\x80\xbf\xff"s) {
    for (size_t at = 0; at < 24; ++at) {
      std::string s;
      for (size_t i = 0; i < 24; ++i) s += background[i % background.size()];
      s[at] = stop;
      for (size_t from = 0; from <= at; ++from) {
        ASSERT_EQ(PlainJSONRunEnd(s, from), at) << testing::PrintToString(s) << " from " << from;
      }
    }
  }
  for (size_t n = 0; n < 20; ++n) {
    const std::string s(n, '~');
    EXPECT_EQ(PlainJSONRunEnd(s, 0), n);
    EXPECT_EQ(PlainJSONRunEnd(s, n), n);
  }
}

TEST(JSONTextTest, AppendsToWhatIsThere) {
  std::string out = "[";
  AppendJSONString(out, "a");
  EXPECT_EQ(out, "[\"a\"");
}

}  // namespace
}  // namespace sdk::plugin
