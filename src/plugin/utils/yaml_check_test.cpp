#include "plugin/utils/yaml_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../tests/yaml_reference.h"

namespace plugin::utils {
namespace {

using namespace std::string_literals;

std::string flowNesting(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string blockNesting(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += std::string(2 * i, ' ') + "a:\n";
  return text + std::string(2 * depth, ' ') + "leaf\n";
}

TEST(YamlCheck, AcceptsExactlyWhatTheTreeBuildingLoadAccepts) {
  struct Case {
    std::string text;
    bool wellFormed;
  };
  const Case cases[] = {
      // Empty and near-empty texts.
      {"", true},
      {"  \n\n", true},
      {"# a comment only", true},
      {"\xEF\xBB\xBF", true},
      {"\0"s, false},
      // Shapes.
      {"openapi: 3.0.0\ninfo:\n  title: t\npaths: {}\n", true},
      {"- 1\n- [2, {a: b}]", true},
      {"a plain scalar", true},
      {"? complex\n: value", true},
      {"a: |\n  literal\n   kept\n", true},
      {"a: >-\n  folded\n", true},
      {"a: |0\n b", false},
      {"a: 1\na: 1", true},  // duplicate keys are not checked
      // Anchors and aliases.
      {"a: &x 1\nb: *x", true},
      {"- &a [*a]", true},  // an alias inside the node its anchor names
      {"a: &x 1\nb: &x 2\nc: *x", true},
      {"a: *nope", false},
      {"a: *x\nb: &x 1", false},
      {"*x", false},
      {"&lonely", true},
      // Only the first document counts.
      {"a: 1\n---\nb: [unclosed", true},
      {"--- a\n--- ]", true},
      {"a: 1\n... ]", false},  // the parser looks one token past the end marker
      {"%YAML 1.2\n---\na: 1", true},
      {"%YAML 1.2\n%YAML 1.2\n---\na", false},
      {"%YAML 2.0\n---\na", false},
      {"%TAG ! !foo\n%TAG ! !foo\n---\na", false},
      // Tags.
      {"!!str 1", true},
      {"!!int not-a-number", true},
      {"!local x", true},
      {"!e!undeclared x", false},  // a named handle needs its %TAG
      {"!<tag:yaml.org,2002:str> x", true},
      // Flow collections.
      {"{a: [1, 2], b: {c: d}}", true},
      {"[a: 1]", true},
      {"key: [unclosed", false},
      {"{a: 1", false},
      {"a: [1, 2]]", false},
      // Indentation and tabs.
      {"a: b\n  c: d", false},
      {"a:\n  - b\n -  c", false},
      {"a: b: c", false},
      {"a:\n\tb: 1", false},
      {"key:\tvalue", true},
      {"[\ta]", true},
      // Quoting and escapes.
      {"a: 'unterminated", false},
      {"a: 'x\n  y'", true},
      {"a: \"\\q\"", false},
      {"a: \"\\uD800\"", false},
      // Byte order marks and encodings.
      {"\xEF\xBB\xBF"
       "a: 1",
       true},
      {"a: 1\n\xEF\xBB\xBF"
       "b: 2",
       true},
      {"\xFF\xFE"
       "a\0:\0 \0"
       "1\0"s,
       true},  // UTF-16 with its mark
      // Nesting: the parser's own guard.
      {flowNesting(400), true},
      {flowNesting(5000), false},
      {blockNesting(400), true},
      {blockNesting(600), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YamlIsWellFormed(c.text), c.wellFormed) << c.text.substr(0, 80);
    if (const auto reference = yaml_reference::TreeLoadAccepts(c.text)) {
      EXPECT_EQ(*reference, c.wellFormed) << "the reference disagrees: " << c.text.substr(0, 80);
    }
  }
}

// `text` (ASCII, or \u escapes of our own: "\u00E9" and the like) in UTF-16 or
// UTF-32, little- or big-endian, with or without a byte order mark.
std::string encode(const std::u32string& text, size_t unit, bool little, bool mark) {
  std::u32string units;
  if (mark) units += U'\uFEFF';
  for (char32_t c : text) {
    if (unit == 2 && c > 0xFFFF) {
      units += static_cast<char32_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char32_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += c;
    }
  }
  std::string out;
  for (char32_t u : units) {
    for (size_t i = 0; i < unit; ++i) {
      const size_t shift = 8 * (little ? i : unit - 1 - i);
      out += static_cast<char>((u >> shift) & 0xFF);
    }
  }
  return out;
}

TEST(YamlCheck, ReadsUtf16AndUtf32AsYamlDoes) {
  struct Case {
    std::u32string text;
    bool wellFormed;
  };
  const Case cases[] = {
      {U"openapi: 3.0.0\npaths: {}\n", true},
      {U"name: caf\u00E9 \U0001F600\n", true},  // two-byte and four-byte characters
      {U"a", true},
      {U"a: [1", false},
      {U"a:\n\tb: 1", false},
      {U"a: *nope", false},
      {U"a: \u0000"s, false},
  };
  for (const Case& c : cases) {
    for (size_t unit : {2, 4}) {
      for (bool little : {true, false}) {
        for (bool mark : {true, false}) {
          const std::string bytes = encode(c.text, unit, little, mark);
          EXPECT_EQ(YamlIsWellFormed(bytes), c.wellFormed)
              << "UTF-" << 8 * unit << (little ? "LE" : "BE") << (mark ? " with" : " without")
              << " mark, case " << &c - cases;
        }
      }
    }
  }
  // Bytes that are no whole number of well-formed code units.
  const std::string broken[] = {
      "\xFF\xFE"
      "a\0:\0 \0"
      "1"s,  // an odd byte at the end
      "\xFF\xFE"
      "a\0\x00\xD8"s,  // a high surrogate alone at the end
      "\xFF\xFE\x00\xD8"
      "a\0"s,  // a high surrogate before a character
      "\xFF\xFE\x00\xDC"
      "a\0"s,                     // a low surrogate first
      "\xFF\xFE\0\0\0\0\x11\0"s,  // past the last code point
      "\0\0\0a\0\0\0"s,           // UTF-32 cut short
  };
  for (const std::string& bytes : broken) EXPECT_FALSE(YamlIsWellFormed(bytes)) << &bytes - broken;
}

TEST(YamlCheck, RefusesANulAnywhere) {
  // Binary data is not YAML, however its first bytes read; no YAML character
  // is NUL, even quoted.
  const std::string cases[] = {"a: 1\0"s,     "a: 1\0]]]"s,   "a: \"x\0y\"\n"s,
                               "# note\0\n"s, "- a\n- \0\n"s, "PNG\r\n\x1a\n\0\0\0\rIHDR"s};
  for (const std::string& text : cases) {
    EXPECT_FALSE(YamlIsWellFormed(text)) << &text - cases;
    // Without the NUL the same text is well-formed.
    std::string cleared = text;
    std::erase(cleared, '\0');
    EXPECT_TRUE(YamlIsWellFormed(cleared)) << &text - cases;
  }
}

TEST(YamlCheck, ReadsStrayBytesAsReplacementCharacters) {
  // Bytes that are no UTF-8 (a Latin-1 letter, an overlong form, a surrogate)
  // count as characters of their own; in a directive they once hung the parser.
  struct Case {
    std::string text;
    bool wellFormed;
  };
  const Case cases[] = {
      {"title: caf\xE9\n", true},
      {"- \xFF\xFE\n- b", true},
      {"a: \xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", true},
      {"a: \xE2\x82", true},  // a sequence cut short by the end
      {"%\x86\n--- a", true},
      {"%YAML\x86 1.2\n--- a", true},
      {"%\x86\n--- [", false},
      {"a: [\xE9", false},
      {"\xE9: [1, 2]]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(YamlIsWellFormed(c.text), c.wellFormed) << c.text;
}

TEST(YamlCheck, ReadsOnlyTheBytesItIsGiven) {
  // Each text changes its verdict with the bytes that follow it in memory.
  struct Case {
    std::string text, after;
    bool wellFormed;
  };
  const Case cases[] = {
      {"a: [1, 2]", "]", true},
      {"a: 'x", "'", false},
      {"a: 1", "\n\tb: 2", true},
  };
  for (const Case& c : cases) {
    const std::string whole = c.text + c.after;
    ASSERT_NE(YamlIsWellFormed(whole), c.wellFormed) << whole;
    EXPECT_EQ(YamlIsWellFormed(std::string_view(whole).substr(0, c.text.size())), c.wellFormed)
        << c.text;
    // An allocation of exactly the text's size: a read past it is caught by
    // the address sanitizer.
    auto exact = std::make_unique<char[]>(c.text.size());
    c.text.copy(exact.get(), c.text.size());
    EXPECT_EQ(YamlIsWellFormed(std::string_view(exact.get(), c.text.size())), c.wellFormed);
  }
}

}  // namespace
}  // namespace plugin::utils
