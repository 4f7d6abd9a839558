#include "plugin/utils/yaml_check.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <exception>
#include <memory>
#include <string>

namespace plugin::utils {
namespace {

using namespace std::string_literals;

// What the check must agree with: yaml-cpp building the whole tree of the
// first document.
bool loadAccepts(const std::string& text) {
  try {
    YAML::Load(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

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
      {"!e!undeclared x", true},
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
    EXPECT_EQ(loadAccepts(c.text), c.wellFormed)
        << "the reference disagrees: " << c.text.substr(0, 80);
  }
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
