// A peer that writes on an idle kept connection: a proxy's "408 Request
// Timeout" before it hangs up, an unasked "401", a reply sent twice. None of
// it may answer the program's next request on that connection: the request
// goes out on a new connection and gets its own reply. Over plain HTTP and
// over TLS.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "drill_support.h"
#include "emulator/samples.h"

namespace drills {
namespace {

using namespace std::chrono_literals;
using emulator::StrayReply;

// The parameter: whether every service is reached over TLS.
class DrillStrayReply : public DrillTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DrillTest::SetUp();
    emulator::Scenario s = emu.CurrentScenario();
    s.jobUrlBase = base();
    s.jobStatuses = {"RUNNING", "FINISHED"};
    emu.LoadScenario(s);
    home.AimServicesAt(base());
    home.SignInAt(emu, base());
  }

  std::string base() const { return GetParam() ? emu.HttpsUrl() : emu.HttpUrl(); }

  // The usual reply, then `stray` on the same connection 300 ms later.
  static Reply ThenStray(std::string stray, bool close = false) {
    return Reply::Slow(0ms).ThenStray(std::move(stray), 300ms, close);
  }

  void ExpectGenerated(const ProcessResult& r) const {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Spinner("P") +
                         "The 'P' SDK has been successfully generated and placed into P.zip\nOK\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(at("P.zip")).rfind("PK\x03\x04", 0), 0u);
    EXPECT_EQ(emu.Requests("GET", kDownloadPath).size(), 1u);
  }
};

// A poll answered RUNNING, then the 408 and close of a proxy: the next poll
// is sent, on a new connection, and finds the job finished.
TEST_P(DrillStrayReply, AProxysTimeoutAfterAPollIsNoReply) {
  emu.Queue("GET", kStatusPath, ThenStray(StrayReply(408, "", true), true));
  auto r = Generate({"petstore.json", "P", "-f", "--go"});
  ExpectGenerated(r);
  EXPECT_EQ(emu.Requests("GET", kStatusPath).size(), 2u);
}

// A poll answered RUNNING, then an unasked "401 {}" on its connection. The
// next poll is refused for real, so the token is renewed: the renewal's POST
// must get the token service's reply, and the new pair must be kept.
TEST_P(DrillStrayReply, AStray401NeverAnswersARenewal) {
  emu.Queue("GET", kStatusPath, ThenStray(StrayReply(401, "{}")));
  emu.Queue("GET", kStatusPath, Reply::Json(401, R"({"error":"invalid_token"})"));
  auto r = Generate({"petstore.json", "P", "-f", "--go"});
  ExpectGenerated(r);
  EXPECT_EQ(emu.Requests("POST", kTokenPath).size(), 1u);
  // The first poll, the refused one, and the one sent again with the new token.
  EXPECT_EQ(emu.Requests("GET", kStatusPath).size(), 3u);
  const auto session = nlohmann::json::parse(ReadFile(home.CFConfigPath()));
  const emulator::Tokens tokens = emu.CurrentTokens();
  EXPECT_EQ(session.value("RefreshToken", ""), tokens.uaaRefresh);
  EXPECT_EQ(session.value("AccessToken", ""), "bearer " + tokens.uaaAccess);
}

// `list --url` with two apps: the host's API sends one app's environment a
// second time, unasked. A stray reply that comes after a request was sent on
// its connection cannot be told from the answer, so the drill keeps the API's
// connections quiet until it has come: the apps' routes are on another host
// name, the other app's environment holds its own connection, and the routes
// answer late. Every later request to the API finds the stray reply waiting.
TEST_P(DrillStrayReply, AnEnvironmentSentTwiceIsNoOtherAppsReply) {
  emulator::Scenario s = emu.CurrentScenario();
  emulator::Space& space = s.spaces.at(0);
  space.apps.clear();
  for (const char* name : {"alpha", "beta"}) {
    emulator::App app = emulator::samples::PetstoreApp(name, "/openapi.json");
    app.routes =
        std::vector<std::string>{"localhost:" + std::to_string(emu.HttpsPort()) + "/apps/" + name};
    space.apps.push_back(app);
  }
  emu.LoadScenario(s);
  s = emu.CurrentScenario();
  const auto expected = home.Run({"list", "--url"});
  ASSERT_EQ(expected.exitCode, 0) << expected.out << expected.err;
  ASSERT_NE(expected.out.find("https://localhost:"), std::string::npos) << expected.out;
  emu.ClearRequests();

  Reply twice = Reply::Twice(300ms);
  twice.delay = 200ms;  // both environments are asked for by then
  emu.Queue("GET", "/v2/apps/" + s.spaces.at(0).apps.at(0).guid + "/env", twice);
  emu.Queue("GET", "/v2/apps/" + s.spaces.at(0).apps.at(1).guid + "/env", Reply::Slow(1000ms));
  emu.Queue("GET", "/apps/*", Reply::Slow(1000ms), 2);
  auto r = home.Run({"list", "--url"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(emu.Requests("POST", "/vantle/api/validate").size(), 2u);
  EXPECT_EQ(emu.Requests("GET", "/v2/apps/*/env").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, DrillStrayReply, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "TLS" : "Plain";
                         });

}  // namespace
}  // namespace drills
