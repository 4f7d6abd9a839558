#include "sdk/json_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sdk/json_bounds.h"

namespace sdk {
namespace {

using nlohmann::ordered_json;

// The library's own reading of `text`: its value, or its exception's text.
template <class J>
std::string libraryReading(const std::string& text, bool whole) {
  try {
    J value;
    if (whole) {
      value = J::parse(text);
    } else {
      std::istringstream in(text);
      in >> value;
    }
    return value.dump();
  } catch (const std::exception& e) {
    return std::string("throws ") + e.what();
  }
}

template <class J>
std::string ourReading(const std::string& text, bool whole) {
  try {
    J value;
    ParseJSON(text, value, whole ? JSONEnd::Whole : JSONEnd::FirstValue);
    return value.dump();
  } catch (const std::exception& e) {
    return std::string("throws ") + e.what();
  }
}

// `n` members "k0".."k{n-1}", then each key of `again` given once more.
std::string wideObject(size_t n, const std::vector<size_t>& again) {
  std::string text = "{";
  for (size_t i = 0; i < n; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  for (size_t k : again) text += "\"k" + std::to_string(k) + "\":\"again\",";
  text.back() = '}';
  return text;
}

// Same values (a key given twice keeps its first place and its last value),
// the same failures with the same words, for both kinds of object.
TEST(ParseJSON, ReadsAsTheLibraryDoes) {
  const std::vector<std::string> texts = {
      R"({"b":1,"a":[true,null,{"c":"d"}],"e":{}})",
      R"({"a":1,"b":2,"a":{"x":[1]},"b":null})",
      R"([1,-0,1E2,0.5,123456789012345678901234567890,18446744073709551615,-9223372036854775808])",
      R"("\u00e9\ud83d\ude00")",
      R"({"":1,"":2})",
      "  {\"a\" : [ ] }  \n",
      wideObject(40, {0, 17, 39, 20}),
      wideObject(2000, {1999, 0, 1000}),
      // Failures: syntax, a number past a double, the end, what follows.
      R"({"a":1,})",
      R"({"a":1e999})",
      R"([1,2)",
      R"({"a" 1})",
      "",
      "{} {}",
      "[1] trailing",
      "\"unterminated",
      "nul",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    for (bool whole : {true, false}) {
      EXPECT_EQ(ourReading<ordered_json>(text, whole), libraryReading<ordered_json>(text, whole));
      EXPECT_EQ(ourReading<nlohmann::json>(text, whole),
                libraryReading<nlohmann::json>(text, whole));
    }
  }
}

TEST(ParseJSON, KeepsTheOrderOfAWideObject) {
  const size_t n = 100'000;
  ordered_json value;
  ParseJSON(wideObject(n, {n - 1, 0, 54'321}), value);
  ASSERT_EQ(value.size(), n);
  size_t i = 0;
  for (const auto& member : value.items()) {
    ASSERT_EQ(member.key(), "k" + std::to_string(i)) << i;
    const bool again = i == n - 1 || i == 0 || i == 54'321;
    ASSERT_EQ(member.value(), again ? ordered_json("again") : ordered_json(i)) << i;
    ++i;
  }
}

// A value longer than its bound is refused before anything is parsed: a
// reply's numbers, strings and keys; a file's numbers (its byte bound keeps
// its strings in check). A text that cannot start as JSON is left to fail as
// it does at its first byte.
TEST(RefusedShape, BoundsEachValue) {
  const std::string number = "a number longer than 4096 bytes";
  const std::string string = "a string longer than 1048576 bytes";
  struct Case {
    const char* what;
    std::string text;
    std::string asReply;  // empty: read
    std::string asFile;
  };
  const std::string longest(kMaxJSONStringBytes, 'x');
  const std::vector<Case> cases = {
      {"a number at its bound", "[" + std::string(kMaxJSONNumberBytes, '9') + "]", "", ""},
      {"a number past it", "[" + std::string(kMaxJSONNumberBytes + 1, '9') + "]", number, number},
      {"a negative one", "[-" + std::string(kMaxJSONNumberBytes, '9') + "]", number, number},
      {"a fraction", "{\"a\":0." + std::string(kMaxJSONNumberBytes, '1') + "}", number, number},
      {"a number alone", std::string(kMaxJSONNumberBytes + 1, '1'), number, number},
      {"long words", "[" + std::string(kMaxJSONNumberBytes + 1, 't') + "]", "", ""},
      {"a string at its bound", "[\"" + longest + "\"]", "", ""},
      {"a string past it", "[\"" + longest + "x\"]", string, ""},
      {"escapes at the bound", "[\"" + longest.substr(4) + "\\n\\n\"]", "", ""},
      {"escapes count as sent", "[\"" + longest.substr(3) + "\\n\\n\"]", string, ""},
      {"a key past it", "{\"" + longest + "x\":1}", string, ""},
      {"an unterminated string", "[\"" + longest + "x", string, ""},
      {"digits in a string", "[\"" + std::string(kMaxJSONNumberBytes + 1, '9') + "\"]", "", ""},
      {"not JSON at all", "<html>" + std::string(kMaxJSONNumberBytes + 1, '9'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RefusedShape(c.text, kReplyJSON).value_or(""), c.asReply);
    EXPECT_EQ(RefusedShape(c.text, kFileJSON).value_or(""), c.asFile);
  }
}

}  // namespace
}  // namespace sdk
