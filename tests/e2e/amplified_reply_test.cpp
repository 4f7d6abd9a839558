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

// One value of a verdict far longer than any real one: a number, a string,
// a key. Each of the eight apps' verdicts is refused before it is parsed, as
// one that does not decode is; parsing one would hold its text several times
// over, and eight at once would not fit.
TEST_F(AmplifiedReplyE2ETest, ListRefusesVerdictsOfOneHugeValueWithinBoundedMemory) {
  constexpr size_t kBytes = 30 << 20;
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"a number", R"({"status":"PASS","details":{"errors":[)" + std::string(kBytes, '7') + "]}}"},
      {"a string",
       R"({"status":"PASS","details":{"errors":[")" + std::string(kBytes, 'x') + "\"]}}"},
      {"a key", R"({"status":"PASS",")" + std::string(kBytes, 'k') + R"(":1})"},
  };
  ProcessResult plain = home.Run({"list"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu.ClearQueue();
    emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Json(200, c.body), -1);
    ProcessResult r = runBounded(home, {"list"});
    EXPECT_EQ(r.exitCode, 0);
    // The apps are listed as they are; none passes.
    std::string expected = plain.out;
    const std::string passed = "\u2713   \n";
    for (size_t at = 0; (at = expected.find(passed, at)) != std::string::npos;) {
      expected.replace(at, passed.size(), "X   \n");
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

// Objects of very many members, a few bytes each and inside every bound: a
// verdict, the host file that every start reads, and the session file. Each
// is read in time that grows with its size, not with its square: the
// command ends as it does without them, long before a processor-time guard
// that reading them member by member against all members before would pass.
TEST_F(AmplifiedReplyE2ETest, WideObjectsAreReadInLinearTime) {
  const auto members = [](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "\"m" + std::to_string(i) + "\":0,";
    return out;
  };
  // `json` with the members first in its top object.
  const auto widened = [](const std::string& json, const std::string& added) {
    std::string out = json;
    out.insert(out.find('{') + 1, added);
    return out;
  };
  const auto runGuarded = [&](const std::vector<std::string>& args) {
    ProcessOptions options;
    options.args = args;
    options.env = home.env;
    options.workingDir = home.root();
    options.timeout = 300s;
    options.cpuSecondsLimit = 20;
    std::string program = ProgramUnderTest();
    return RunProcess(program, Launch(program, options));
  };
  WriteFile(home.root() + "/petstore.json", emulator::samples::kPetstoreJson);
  const std::vector<std::string> validate = {"validate", "petstore.json", "-f"};
  const ProcessResult metadata = home.Run({"SendMetadata"});
  const ProcessResult validated = home.Run(validate);
  ASSERT_EQ(validated.exitCode, 0) << validated.out;

  const std::string wideVerdict =
      widened(R"({"status":"PASS","details":{"errors":[],"warnings":[]}})", members(130'000));
  emu.Queue("POST", "/vantle/api/validate/*", emulator::Reply::Json(200, wideVerdict));
  ProcessResult r = runGuarded(validate);
  EXPECT_EQ(r.exitCode, 0) << "a verdict of 130 000 members";
  EXPECT_EQ(r.out, validated.out);

  const std::string host = ReadFile(home.HostConfigPath());
  home.WriteHostConfig(widened(host, members(200'000)));
  r = runGuarded({"SendMetadata"});
  EXPECT_EQ(r.exitCode, 0) << "a host file of 200 000 members";
  EXPECT_EQ(r.out, metadata.out);
  home.WriteHostConfig(host);

  home.WriteCFConfig(widened(ReadFile(home.CFConfigPath()), members(200'000)));
  r = runGuarded(validate);
  EXPECT_EQ(r.exitCode, 0) << "a session file of 200 000 members";
  EXPECT_EQ(r.out, validated.out);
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
