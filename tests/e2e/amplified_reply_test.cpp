// Peers whose replies stay under every byte cap but would cost many times
// their size once read: a few megabytes of empty arrays build a tree of
// gigabytes, and `list` reads eight environments at once. Documents from the
// user's machine past their cap, with or without an announced length. Every
// command ends with its usual failure and within bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../address_sanitizer.h"
#include "e2e_support.h"
#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "sdk/rest/test_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMemoryBoundMiB = 512;

// Runs the program with its memory bounded (a sanitized one is ended by the
// sanitizer past the bound, which the expected output then shows). The
// child's own peak (ru_maxrss) is not checked: it counts the pages of this
// test process, replies and emulator included, from before the exec.
ProcessResult runBounded(const Home& home, const std::vector<std::string>& args) {
  ProcessResult result = RunWithMemoryBound(home, args, kMemoryBoundMiB, 120s);
  EXPECT_FALSE(result.timedOut) << "the run did not end";
  return result;
}

// `head`, then "[[[]]]," repeated up to about `bytes`, then `tail`: some
// three values for every seven bytes.
std::string emptyArrays(const std::string& head, size_t bytes, const std::string& tail) {
  std::string body = head;
  body.reserve(bytes + tail.size() + 8);
  body += "[[[]]]";
  while (body.size() + 7 + tail.size() < bytes) body += ",[[[]]]";
  return body + tail;
}

class AmplifiedReplyE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::Scenario scenario;
    emulator::Space space{"", "dev", true, {}};
    for (int i = 0; i < 8; ++i) {
      space.apps.push_back(
          emulator::samples::PetstoreApp("app-" + std::to_string(i), "/openapi.json"));
    }
    scenario.spaces.push_back(space);
    emu.LoadScenario(scenario);
    emu.Start();
    home.AimServicesAt(emu.HttpUrl());
    home.SignInAt(emu, emu.HttpUrl());
  }

  std::string validating(const std::string& location) const {
    return " ...\nValidating OpenAPI at " +
           (location.size() > 40 ? location.substr(0, 40) + "..." : location) + "...\n";
  }

  emulator::Emulator emu;
  Home home;
};

// Each app's environment answered with empty arrays; the eight are read at
// once. Far past what an environment holds, the reply is not even stored;
// under that, it is refused before it is decoded. Either way the first app's
// failure ends the listing, as for any environment that does not decode.
TEST_F(AmplifiedReplyE2ETest, ListReadsEightAmplifiedEnvironmentsWithinBoundedMemory) {
  const std::string failed =
      "Getting apps from dev...\nFAILED\nThere was an error getting 'app-0's' URI and OpenAPI "
      "URL. \n";
  struct Case {
    const char* what;
    std::string body;
    bool bodyShown;  // a body that arrived whole is quoted in the failure
  };
  const std::vector<Case> cases = {
      {"31.5 MiB, under the JSON reply cap",
       emptyArrays(R"({"environment_json":{"OPENAPI_SPEC":"/openapi.json","pad":[)", 31'500'000,
                   "]}}"),
       false},
      {"3.5 MiB, under the environment's cap",
       emptyArrays(R"({"environment_json":{"OPENAPI_SPEC":"/openapi.json","pad":[)", 3'500'000,
                   "]}}"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu.ClearQueue();
    emu.Queue("GET", "/v2/apps/*/env", emulator::Reply::Json(200, c.body), -1);
    for (const char* flag : {"", "--url"}) {
      std::vector<std::string> args = {"list"};
      if (*flag != '\0') args.push_back(flag);
      ProcessResult r = runBounded(home, args);
      EXPECT_EQ(r.exitCode, 1) << flag;
      EXPECT_TRUE(r.out == failed + (c.bodyShown ? c.body : "") + "\n\n")
          << flag << ": " << r.out.substr(0, 300);
      EXPECT_EQ(r.err, "") << flag;
    }
  }
  EXPECT_TRUE(emu.Requests("POST", "/vantle/api/validate").empty());
}

// One reply of many small values for each command: the page of apps, the
// verdict and the generator's job. Each is refused before it is decoded and
// ends the command as a reply that does not decode does.
TEST_F(AmplifiedReplyE2ETest, EveryCommandRefusesAnAmplifiedReplyWithinBoundedMemory) {
  constexpr size_t kBytes = 31'500'000;
  const std::string space = emu.CurrentScenario().spaces[0].guid;
  emu.Queue(
      "GET", "/v2/spaces/*/apps",
      emulator::Reply::Json(200, emptyArrays(R"({"total_results":1,"resources":[)", kBytes, "]}")));
  ProcessResult r = runBounded(home, {"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Getting apps from dev...\nFAILED\n[invalid JSON: more than 262144 values]\n\n");
  EXPECT_EQ(r.err, "");

  WriteFile(home.root() + "/petstore.json", emulator::samples::kPetstoreJson);
  emu.Queue("POST", "/vantle/api/validate/*",
            emulator::Reply::Json(
                200, emptyArrays(R"({"status":"FAIL","details":{"errors":[)", kBytes, "]}}")));
  r = runBounded(home, {"validate", "petstore.json", "-f"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, validating("petstore.json") +
                       "The OpenAPI specification is not valid.\nStatus: \nDetails:{\n    "
                       "\"errors\": null,\n    \"warnings\": null\n}\n");
  EXPECT_EQ(r.err, "");

  emu.Queue("POST", "/vantle/api/generator/*",
            emulator::Reply::Json(202, emptyArrays(R"({"pad":[)", kBytes, "]}")));
  r = runBounded(home, {"generate", "petstore.json", "P", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "Generating the 'P' SDK for the Go platform...\nFAILED\nAn internal error has "
            "occurred, try again\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(emu.Requests("GET", "/vantle/api/generator/*/download").empty());
}

// A document past the 256 MiB cap is refused at once when its length is
// announced, and at the cap when it is not: never after holding more.
TEST_F(AmplifiedReplyE2ETest, LocalDocumentPastTheCapIsRefusedWithinBoundedMemory) {
  constexpr size_t kBytes = 500'000'000;
  const std::string yamlStart = "openapi: 3.0.3\ninfo:\n  title: Huge\n  version: \"1\"\n";
  emu.Queue("GET", "/docs/huge", emulator::Reply::Huge(200, yamlStart, kBytes, "text/plain"));

  // The same body sent in chunks, with no length announced.
  sdk::rest::testing::LocalServer chunked;
  chunked.Raw().Get("/docs/huge", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      static const std::string spaces(64 * 1024, ' ');
      if (offset == 0) return sink.write(yamlStart.data(), yamlStart.size());
      if (offset >= kBytes) {
        sink.done();
        return true;
      }
      return sink.write(spaces.data(), std::min(spaces.size(), kBytes - offset));
    });
  });
  chunked.Start();

  for (const std::string& url : {emu.HttpUrl() + "/docs/huge", chunked.URL("/docs/huge")}) {
    SCOPED_TRACE(url);
    ProcessResult r = runBounded(home, {"validate", url, "-l"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, validating(url) +
                         "FAILED\nUnable to retrieve the Swagger definition from URL '" + url +
                         "':\nGet \"" + url + "\": the reply is larger than 256 MiB\n\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(emu.Requests("POST", "*").empty());
}

}  // namespace
}  // namespace e2e
