/*
 * Exercises the document helpers in two stages: tables of literal inputs for the pure text
 * functions, then real GETs against an emulator that plays queued replies. A fetch test starts the
 * emulator, queues a reply, builds the URL from the emulator's address and compares the type, body
 * or message that GetSpecFromLocalhost returns. Locale, colours and the cloud domain variable are
 * state shared by the whole process, so a test that depends on one sets it itself, and colours and
 * the variable are put back afterwards.
 */
#include "plugin/utils/document_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "plugin/i18n/i18n.h"
#include "sdk/rest/test_server.h"
#include "sdk/terminal/color.h"

namespace plugin::utils {
namespace {

TEST(SpecSource, IsJSON) {
  struct Case {
    std::string text;
    bool json;
  };
  // The case with a byte order mark fails on IsJSON's own check, since the JSON reader would skip
  // the mark and accept the {} behind it. A leading zero (01), a trailing comma and a second value
  // after the first break the JSON grammar itself.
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
  // A JSON text passes as YAML too, which is why GetSpecFromLocalhost asks IsJSON first. In the
  // case with "c: d", the indented line continues the plain scalar b, where a further mapping
  // colon is not allowed.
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
  // The brackets balance, so only their depth can make the parser refuse the text.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_FALSE(IsYaml(deep)) << "nesting deeper than the parser allows fails cleanly";
}

TEST(SpecSource, IsLocalHost) {
  struct Case {
    const char* location;
    bool local;
  };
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
  // The depth goes 0, 1 at the brace, 2 at the bracket, so 1 and 2 stand behind eight spaces; each
  // closing sign lowers it before breaking the line. In the second input, looking ahead past white
  // space turns "[ ]" into "[]".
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
  EXPECT_EQ(PrintFormattedJSON(R"([[{"k":null}],true])"),
            "[\n"
            "    [\n"
            "        {\n"
            "            \"k\": null\n"
            "        }\n"
            "    ],\n"
            "    true\n"
            "]");
  EXPECT_EQ(PrintFormattedJSON(" 42 "), "42");
  // The text ends in an escaped backslash and then the closing quote. The scan jumps two bytes at
  // a backslash, from index 2 to 4, and so lands on the real end of the string.
  EXPECT_EQ(PrintFormattedJSON(R"("a\\")"), R"("a\\")");
  // The token walk looks for closing quotes and brackets without checking bounds, so IsJSON has to
  // turn these away first. In the last one the final quote is escaped and the string never closes.
  for (const char* malformed : {"", "{", "{\"a\":1,}", "[1] 2", "<html>", "\"a\\\""}) {
    EXPECT_EQ(PrintFormattedJSON(malformed), "") << malformed;
  }
}

TEST(SpecSource, GetRegionFromCfAPI) {
  struct Case {
    const char* api;
    const char* region;
  };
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
  // The configured domain replaces the usual one instead of joining it, so the second endpoint
  // gives no region. EXPECT lets the test run on to unsetenv after a mismatch; an ASSERT would
  // return early and leave the variable set for later tests.
  setenv("VANTLE_CLOUD_DOMAIN", "cloud.test", 1);
  EXPECT_EQ(GetRegionFromCfAPI("https://api.eu-de.cloud.test"), "eu-de");
  EXPECT_EQ(GetRegionFromCfAPI("https://api.eu-de.nimbra.cloud"), "");
  unsetenv("VANTLE_CLOUD_DOMAIN");
}

// Documents on the user's machine, played by the emulator's listeners. The
// URL decides before the content does.
TEST(SpecSourceLocalhost, ClassifiesByURLThenByContent) {
  i18n::InitWithLocaleForTesting("en_US");
  emulator::Emulator emu;
  // Declared after the emulator and therefore destroyed before it; keep the two in this order.
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  emu.Start();
  const std::string yaml = emulator::samples::kPetstoreYaml;
  const std::string json = emulator::samples::kPetstoreJson;
  // The tab indentation makes this neither JSON nor YAML, so only the URL can give it a type.
  const std::string tabbed = "openapi: 3.0.0\ninfo:\n\ttitle: x\n";
  constexpr const char* kJSON = "application/json";
  constexpr const char* kYAML = "text/x-yaml; charset=utf-8";
  struct Case {
    std::string path;
    emulator::Reply reply;
    std::optional<std::string> contentType;  // none: unknown type
  };
  // The Content-Type the emulator sends differs from the expected one in several cases: the
  // classifier does not read that header. An empty body is no JSON but is well-formed YAML.
  const Case cases[] = {
      {"/api/swagger.json", emulator::Reply::Text(200, yaml, "text/yaml"), kJSON},
      {"/spec", emulator::Reply::Text(200, json, "text/plain"), kJSON},
      {"/spec", emulator::Reply::Text(200, yaml, "text/plain"), kYAML},
      {"/spec", emulator::Reply::Text(200, "", "text/plain"), kYAML},
      {"/spec", emulator::Reply::Text(200, tabbed, "text/plain"), std::nullopt},
      {"/spec.yml", emulator::Reply::Text(200, tabbed, "text/plain"), kYAML},
      // Only the URL text counts, the query included.
      {"/spec?format=.yaml", emulator::Reply::Text(200, tabbed, "text/plain"), kYAML},
      // An error page is a document like any other.
      {"/spec", emulator::Reply::Json(404, R"({"error":"not found"})"), kJSON},
      // Redirects are followed.
      {"/moved", emulator::Reply::Redirect(302, "/spec"), kYAML},
  };
  for (const Case& c : cases) {
    // The reply is queued under the path alone. Without a "?" find returns npos and substr keeps
    // the whole path.
    emu.Queue("GET", c.path.substr(0, c.path.find('?')), c.reply);
    // The redirect leads to a second GET, which needs a reply of its own.
    if (c.path == "/moved") emu.Queue("GET", "/spec", emulator::Reply::Text(200, yaml));
    const std::string url = emu.HttpUrl() + c.path;
    sdk::Result<LocalSpec> got = GetSpecFromLocalhost(url);
    if (!c.contentType) {
      ASSERT_FALSE(got.ok()) << url;
      EXPECT_EQ(got.error().Message(), "Unable to determine type of Swagger");
      continue;
    }
    ASSERT_TRUE(got.ok()) << url << ": " << got.error().Message();
    EXPECT_EQ(got->ContentType, *c.contentType) << url;
    // After a redirect the document is the target's body, not that of the redirect.
    const std::string& sent = c.path == "/moved" ? yaml : c.reply.body;
    EXPECT_EQ(got->RawSpec, sent) << url;
  }
  // A plain GET: no token, no body.
  for (const auto& r : emu.Requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.body, "");
  }
}

// A document whose body breaks off is not classified as if it were whole.
TEST(SpecSourceLocalhost, BodyCutOffIsAFetchFailure) {
  i18n::InitWithLocaleForTesting("en_US");
  emulator::Emulator emu;
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  emu.Start();
  // The URL alone would make this JSON, so the test shows that a failed transfer returns before
  // any classification.
  emu.Queue("GET", "/spec.json", emulator::Reply::DroppedMidBody(200, R"({"openapi":"3.0.0"})"));
  const std::string url = emu.HttpUrl() + "/spec.json";
  sdk::Result<LocalSpec> got = GetSpecFromLocalhost(url);
  ASSERT_FALSE(got.ok());
  const std::string prefix =
      "Unable to retrieve the Swagger definition from URL '" + url + "':\nGet \"" + url + "\": ";
  // rfind with position 0 tests for a prefix; the transport's own wording after it is left open.
  EXPECT_EQ(got.error().Message().rfind(prefix, 0), 0u) << got.error().Message();
}

TEST(SpecSourceLocalhost, NothingListeningNamesTheURLAndTheFailure) {
  i18n::InitWithLocaleForTesting("en_US");
  sdk::terminal::SetColorsEnabledForTesting(true);
  std::string url;
  {
    // The inner scope ends the emulator but keeps its URL, so the fetch meets a port where it no
    // longer listens.
    emulator::Emulator emu;
    sdk::rest::testing::CloseConnectionsFirst closeConnections;
    emu.Start();
    url = emu.HttpUrl() + "/swagger.json";
  }
  sdk::Result<LocalSpec> got = GetSpecFromLocalhost(url);
  // Colours go off before the first ASSERT, which could otherwise return with them still on.
  sdk::terminal::SetColorsEnabledForTesting(false);
  ASSERT_FALSE(got.ok());
  const std::string prefix = "Unable to retrieve the Swagger definition from URL '\033[1;34m" +
                             url + "\033[0m':\n\033[0;37mGet \"" + url + "\": ";
  EXPECT_EQ(got.error().Message().rfind(prefix, 0), 0u) << got.error().Message();
  // The closing colour reset takes 4 bytes, so anything longer proves that a reason was given.
  EXPECT_GT(got.error().Message().size(), prefix.size() + 4);
}

}  // namespace
}  // namespace plugin::utils
