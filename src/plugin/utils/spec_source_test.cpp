/*
 * Checks the text helpers on literal inputs, with no server and no files. Most tests walk a table
 * and print the input when a case fails, so one run reports every wrong row. The region tests also
 * depend on the configured cloud domain, which one of them overrides through the environment.
 */
#include "plugin/utils/spec_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plugin::utils {
namespace {

TEST(SpecSource, IsJSON) {
  struct Case {
    std::string text;
    bool json;
  };
  // A bare scalar is a whole JSON document, but white space alone is none, as a value is required.
  const Case cases[] = {
      {"{}", true},
      {" \n\t[1, 2]\r\n", true},
      {R"("text")", true},
      {"-1.5e3", true},
      {"true", true},
      {"null", true},
      {R"({"openapi": "3.0.0", "paths": {}})", true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"{} {}", false},
      {"{'a': 1}", false},
      {"01", false},
      {"[1,]", false},
      {"\xEF\xBB\xBF{}", false},
      {"openapi: 3.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsJSON(c.text), c.json) << c.text;
}

TEST(SpecSource, IsYaml) {
  struct Case {
    const char* text;
    bool yaml;
  };
  // Block style, flow style and a lone scalar all count as documents; the failures are an unclosed
  // bracket, an unclosed quote and faulty indentation or nesting.
  const Case cases[] = {
      {"", true},
      {"openapi: 3.0.0\ninfo:\n  title: t\n", true},
      {"- 1\n- 2", true},
      {"just a scalar", true},
      {R"({"a": [1, 2]})", true},
      {"a:\n\tb: 1", false},  // tabs cannot indent
      {"key: [unclosed", false},
      {"a: b\n  c: d", false},
      {"a: 'unterminated", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsYaml(c.text), c.yaml) << c.text;
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_FALSE(IsYaml(deep)) << "nesting deeper than the parser allows fails cleanly";
}

TEST(SpecSource, IsLocalHost) {
  struct Case {
    const char* location;
    bool local;
  };
  // A host that merely begins with localhost matches as well, because the marker may stand
  // anywhere in the text.
  const Case cases[] = {
      {"http://127.0.0.1:3000/swagger.json", true},
      {"http://localhost/spec", true},
      {"http://localhost.example.com:8080/api", true},
      {"http://0.0.0.0:9000", true},
      {"http://[::1]:3000/openapi.yaml", true},
      {"127.0.0.0/8", true},
      {"http://127.0.0.2:3000/spec", false},
      {"http://10.0.0.5/spec", false},
      {"https://petstore.example.com/v2/swagger.json", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalHost(c.location), c.local) << c.location;
}

TEST(SpecSource, PrintFormattedJSON) {
  // An opening sign raises the depth and then breaks the line, a closing one lowers it first. So
  // "a" gets four spaces, its elements eight, and the closing bracket four again.
  EXPECT_EQ(PrintFormattedJSON(R"({"a":[1,2]})"),
            "{\n"
            "    \"a\": [\n"
            "        1,\n"
            "        2\n"
            "    ]\n"
            "}");
  // Values are copied as written: number forms, escapes, spacing inside strings.
  EXPECT_EQ(PrintFormattedJSON("\n { \"n\" : 1.50 , \"e\":1E+5,\"z\":-0,\n"
                               "\"s\": \"a \\\"b\\\" \\u00e9 {[,:]}\", \"o\": {}, \"l\": [ ] } \n"),
            "{\n"
            "    \"n\": 1.50,\n"
            "    \"e\": 1E+5,\n"
            "    \"z\": -0,\n"
            "    \"s\": \"a \\\"b\\\" \\u00e9 {[,:]}\",\n"
            "    \"o\": {},\n"
            "    \"l\": []\n"
            "}");
  // The comma after the inner array is written at depth 1, so true lines up with that array's
  // brackets, while "k" sits at depth 3 behind twelve spaces.
  EXPECT_EQ(PrintFormattedJSON(R"([[{"k":null}],true])"),
            "[\n"
            "    [\n"
            "        {\n"
            "            \"k\": null\n"
            "        }\n"
            "    ],\n"
            "    true\n"
            "]");
  // A top-level scalar meets no bracket or comma, so no line break is added and the outer spaces
  // are dropped.
  EXPECT_EQ(PrintFormattedJSON(" 42 "), "42");
  EXPECT_EQ(PrintFormattedJSON(R"("a\\")"), R"("a\\")");
  // An empty result stands for malformed input, as well-formed JSON always has at least one token
  // to print.
  for (const char* malformed : {"", "{", "{\"a\":1,}", "[1] 2", "<html>", "\"a\\\""}) {
    EXPECT_EQ(PrintFormattedJSON(malformed), "") << malformed;
  }
}

TEST(SpecSource, GetRegionFromCfAPI) {
  struct Case {
    const char* api;
    const char* region;
  };
  // The label lies between the marker and the dot before the domain, so a slash after the domain
  // changes nothing. In the bare "nimbra.cloud" the missing marker counts as -1: the start is -1 +
  // 3 + 1 = 3, beyond the end at -1.
  const Case cases[] = {
      {"https://api.ng.nimbra.cloud", "ng"},
      {"https://api.au-syd.nimbra.cloud", "au-syd"},
      {"https://api.eu-gb.nimbra.cloud/", "eu-gb"},
      {"https://api.stage1.ng.nimbra.cloud", "ng"},
      {"https://api.stage1.au-syd.nimbra.cloud", "au-syd"},
      {"https://api.example.com", ""},
      {"", ""},
      // No room for a label between the marker and the domain.
      {"https://api.nimbra.cloud", ""},
      {"https://api.stage1.nimbra.cloud", ""},
      {"nimbra.cloud", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetRegionFromCfAPI(c.api), c.region) << c.api;
}

TEST(SpecSource, GetRegionFollowsTheConfiguredDomain) {
  setenv("VANTLE_CLOUD_DOMAIN", "cloud.test", 1);
  EXPECT_EQ(GetRegionFromCfAPI("https://api.eu-de.cloud.test"), "eu-de");
  EXPECT_EQ(GetRegionFromCfAPI("https://api.eu-de.nimbra.cloud"), "");
  // Later tests that expect nimbra.cloud would get empty regions if the override stayed.
  unsetenv("VANTLE_CLOUD_DOMAIN");
}

}  // namespace
}  // namespace plugin::utils
