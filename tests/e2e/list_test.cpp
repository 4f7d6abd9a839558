// `list` run as the host runs it, against the emulator: the whole standard
// output and the exit code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "emulator/emulator.h"
#include "emulator/samples.h"

namespace e2e {
namespace {

const std::string kLegend =
    "The apps with a `\u2713` indicate the app's OpenAPI is ready for SDK generation.\n"
    "The apps with an `X` indicate the app's OpenAPI has issues and\n"
    "may not be ready for SDK generation.\n\n";

std::string legendFor(const std::string& space) {
  return kLegend + "Here are the apps in " + space + ":\n\n\n";
}

emulator::App app(const std::string& name, const std::string& state = "STARTED",
                  const std::string& buildpack = "") {
  emulator::App a = emulator::samples::PetstoreApp(name, "/openapi.json");
  a.state = state;
  a.buildpack = buildpack;
  return a;
}

// The emulator plays the host's API, the regional gateway, the validator
// service, the login server and the apps' routes. The host's API endpoint
// is its plain listener and the gateway its TLS one, so each request shows
// which of the two it was sent to.
class ListE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu.Start();
    home.env["VANTLE_SERVICE_PRODUCTION_URL"] = emu.HttpUrl();
    home.env["VANTLE_SERVICE_STAGING_URL"] = emu.HttpUrl();
    home.env["VANTLE_CF_GATEWAY_PRODUCTION_URL"] = emu.HttpsUrl();
    home.env["VANTLE_CF_GATEWAY_STAGING_URL"] = emu.HttpsUrl();
    home.env["SSL_CERT_FILE"] = emu.CaFile();
  }

  // A session on the emulator targeting `space` (by its index in the scenario).
  void Login(size_t space = 0, const std::string& accessToken = "") {
    const emulator::Scenario s = emu.CurrentScenario();
    const emulator::Tokens tokens = emu.CurrentTokens();
    home.WriteSessionAt(
        emu.HttpUrl(), accessToken.empty() ? "bearer " + tokens.uaaAccess : accessToken,
        tokens.uaaRefresh, "Bearer iam", s.spaces.at(space).guid, s.spaces.at(space).name);
  }

  void Load(std::vector<emulator::Space> spaces) {
    emulator::Scenario s;
    s.spaces = std::move(spaces);
    emu.LoadScenario(s);
  }

  // `list` on the targeted space `space` succeeds, shows the progress line,
  // the legend and `table`, and writes nothing to the error stream.
  void ExpectListing(const std::string& space, const std::string& table) {
    auto r = home.Run({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Getting apps from " + space + "...\n" + legendFor(space) + table);
    EXPECT_EQ(r.err, "");
  }

  std::vector<emulator::RecordedRequest> Validations() {
    return emu.Requests("POST", "/vantle/api/validate");
  }

  emulator::Emulator emu;
  Home home;
};

TEST_F(ListE2ETest, TargetedSpace) {
  Load({{"",
         "dev",
         true,
         {app("petstore", "STARTED", "nodejs_buildpack"),
          app("inventory", "STOPPED", "java_buildpack"), app("worker", "STARTED", "mongodb")}}});
  Login();

  ExpectListing("dev",
                "Name        State     Runtime Type   Valid   \n"
                "petstore    STARTED   Node           \u2713   \n"
                "inventory   STOPPED   Java           X   \n"
                "worker      STARTED   GO             \u2713   \n");

  // The stopped app's document is never sent to the validator.
  // Apps are looked at in parallel: the requests may arrive in any order.
  std::set<std::string> validated;
  for (const auto& v : Validations()) validated.insert(v.Param("url"));
  EXPECT_EQ(validated,
            (std::set<std::string>{emu.AppDocumentUrl("petstore"), emu.AppDocumentUrl("worker")}));
  // The apps and their environments come from the gateway.
  for (const auto& request : emu.Requests("GET", "/v2/*")) {
    EXPECT_EQ(request.scheme, "https") << request.path;
  }
  EXPECT_TRUE(emu.Requests("GET", "/v2/users/*").empty());
}

TEST_F(ListE2ETest, NamedSpaceWithURLs) {
  emulator::App missing = app("missing");
  missing.document.content.clear();
  emulator::App bare = app("bare", "STARTED", "python_buildpack");
  bare.openapiSpec.reset();
  Load({{"", "dev", true, {app("elsewhere")}},
        {"", "staging", true, {app("petstore", "STARTED", "nodejs_buildpack"), missing, bare}}});
  Login();

  auto r = home.Run({"list", "staging", "--url"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Getting apps from staging...\n" + legendFor("staging") +
                       "Name       State     Runtime Type   Valid   Open API URL   \n"
                       "petstore   STARTED   Node           \u2713      " +
                       emu.AppDocumentUrl("petstore") +
                       "   \n"
                       "missing    STARTED   Unknown        X       " +
                       emu.AppDocumentUrl("missing") +
                       "   \n"
                       "bare       STARTED   Python         X       No OpenAPI path set in "
                       "environment variable `OPENAPI_SPEC`   \n");

  // The space is looked up on the host's API endpoint, by the user of the token.
  auto lookups = emu.Requests("GET", "/v2/users/*");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].scheme, "http");
  EXPECT_EQ(lookups[0].path, "/v2/users/" + emu.CurrentScenario().user.guid + "/spaces");
  auto lists = emu.Requests("GET", "/v2/spaces/*");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].path, "/v2/spaces/" + emu.CurrentScenario().spaces[1].guid + "/apps");
  EXPECT_EQ(lists[0].scheme, "https");
  // The unreachable document is still judged, by its plain URL.
  std::set<std::string> validated;
  for (const auto& v : Validations()) validated.insert(v.Param("url"));
  EXPECT_EQ(validated,
            (std::set<std::string>{emu.AppDocumentUrl("petstore"), emu.AppDocumentUrl("missing")}));
}

TEST_F(ListE2ETest, UnknownSpace) {
  Load({{"", "dev", true, {app("petstore")}},
        {"", "staging", true, {}},
        {"", "private", false, {}}});
  Login();

  for (const char* name : {"nope", "Staging", "private"}) {
    auto r = home.Run({"list", name});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_EQ(r.out,
              std::string("FAILED\nSpace: '") + name + "' not found in current Org: 'org\n\n")
        << name;
  }
  EXPECT_TRUE(emu.Requests("GET", "/v2/spaces/*").empty());
}

TEST_F(ListE2ETest, EmptySpaceIsNoFailure) {
  Load({{"", "dev", true, {}}, {"", "empty", true, {}}});
  Login();

  for (const auto& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--url"}}) {
    auto r = home.Run(args);
    EXPECT_EQ(r.exitCode, 0) << args.size();
    EXPECT_EQ(r.out, "Getting apps from dev...\nThere are no apps in dev\n") << args.size();
  }
  auto r = home.Run({"list", "--url", "empty"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Getting apps from empty...\nThere are no apps in empty\n");
}

TEST_F(ListE2ETest, EnvironmentErrorFailsTheListing) {
  Load({{"", "dev", true, {app("first"), app("second")}}});
  Login();
  const std::string second = emu.CurrentScenario().spaces[0].apps[1].guid;
  emu.Queue(
      "GET", "/v2/apps/" + second + "/env",
      emulator::Reply::Json(
          500, R"({"code":10001,"description":"Environment unavailable","error_code":"CF-X"})"));

  auto r = home.Run({"list", "--url"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Getting apps from dev...\nFAILED\nEnvironment unavailable\n\n");
}

TEST_F(ListE2ETest, AppsRequestFailureIsShownAsItsFailureList) {
  Load({{"", "dev", true, {app("first")}}});
  Login();
  emu.Queue("GET", "/v2/spaces/*/apps", emulator::Reply::NotJson(502));

  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string start = "Getting apps from dev...\nFAILED\n[";
  EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "]\n\n") << r.out;
}

TEST_F(ListE2ETest, TwoSpacesIsAUsageFailure) {
  Load({{"", "dev", true, {app("petstore")}}});
  Login();

  auto r = home.Run({"list", "dev", "staging"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string start = "FAILED\nIncorrect Usage.\n\nNAME:\n   list - ";
  EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
  EXPECT_TRUE(emu.Requests().empty());

  // The login check comes first.
  home.WriteCFConfig(CFConfigJSON("", "", "", "", "", ""));
  r = home.Run({"list", "dev", "staging"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "FAILED\nNot logged in. Use 'nimbra login' to log in.\n\n");
}

TEST_F(ListE2ETest, TokenRenewedMidCommand) {
  Load({{"", "dev", true, {}}, {"", "staging", true, {app("petstore", "STARTED", "Go")}}});
  Login();
  const emulator::Tokens before = emu.CurrentTokens();
  // The space lookup goes through; the apps request is refused once, so the
  // token is renewed in the middle of the command.
  emu.Queue("GET", "/v2/spaces/*/apps", emulator::Reply::Json(401, R"({"code":1000})"));

  auto r = home.Run({"list", "staging"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Getting apps from staging...\n" + legendFor("staging") +
                       "Name       State     Runtime Type   Valid   \n"
                       "petstore   STARTED   GO             \u2713   \n");

  const emulator::Tokens after = emu.CurrentTokens();
  EXPECT_NE(after.uaaAccess, before.uaaAccess);
  auto cf = nlohmann::json::parse(ReadFile(home.CFConfigPath()));
  EXPECT_EQ(cf["AccessToken"], "bearer " + after.uaaAccess);
  EXPECT_EQ(cf["RefreshToken"], after.uaaRefresh);
  // The validator renewed for itself as well and was then let through.
  auto validations = Validations();
  ASSERT_FALSE(validations.empty());
  EXPECT_EQ(validations.back().Header("Authorization"), "Bearer " + after.uaaAccess);
}

TEST_F(ListE2ETest, NamesInOtherScriptsKeepTheColumnsAligned) {
  Load({{"",
         "dev",
         true,
         {app("petstore", "STARTED", "nodejs_buildpack"),
          app("\u65e5\u672c\u8a9e\u30a2\u30d7\u30ea", "STOPPED"),
          app("\u043f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435", "STOPPED"),
          app("\u30c7\u30fc\u30bf\u5909\u63db\u30b5\u30fc\u30d3\u30b9\u306e\u30c6\u30b9\u30c8"
              "\u7528",
              "STOPPED")}}});
  Login();

  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Three-byte characters and the check mark take two columns; a long name
  // is cut at a character boundary.
  EXPECT_EQ(r.out,
            "Getting apps from dev...\n" + legendFor("dev") +
                "Name                  State     Runtime Type   Valid   \n"
                "petstore              STARTED   Node           \u2713   \n"
                "\u65e5\u672c\u8a9e\u30a2\u30d7\u30ea          STOPPED   Unknown        X   \n"
                "\u043f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435            "
                "STOPPED   Unknown        X   \n"
                "\u30c7\u30fc\u30bf\u5909\u63db\u30b5\u30fc\u30d3...   STOPPED   Unknown"
                "        X   \n");
}

// Apps are looked at in parallel, yet the table is the one a listing of one
// app after another prints: rows in the apps' order, whatever order the
// replies come back in. Between 2 and 8 environment requests are in flight.
TEST_F(ListE2ETest, ParallelListingKeepsTheOrderAndItsBound) {
  std::vector<emulator::App> apps;
  for (int i = 1; i <= 12; ++i) apps.push_back(app("app-" + std::to_string(i), "STARTED", "Go"));
  Load({{"", "dev", true, apps}});
  Login();
  auto fast = home.Run({"list"});
  ASSERT_EQ(fast.exitCode, 0) << fast.out << fast.err;

  // Later apps answer sooner: completion order is the reverse of list order.
  const emulator::Scenario s = emu.CurrentScenario();
  for (int i = 0; i < 12; ++i) {
    emu.Queue("GET", "/v2/apps/" + s.spaces[0].apps[i].guid + "/env",
              emulator::Reply::Slow(std::chrono::milliseconds(1500 - 60 * i)));
  }
  emu.ClearRequests();
  auto running = home.Start({"list"});
  auto envs = [&] { return emu.Requests("GET", "/v2/apps/*/env").size(); };
  for (int i = 0; i < 1000 && envs() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t inFlight = envs();
  auto slow = running->Finish();

  EXPECT_GE(inFlight, 2u);
  EXPECT_LE(inFlight, 8u);
  ASSERT_EQ(slow.exitCode, 0) << slow.out << slow.err;
  EXPECT_EQ(slow.out, fast.out);
  size_t at = 0;
  for (int i = 1; i <= 12; ++i) {
    const size_t row = slow.out.find("\napp-" + std::to_string(i) + " ");
    ASSERT_NE(row, std::string::npos) << i;
    EXPECT_GT(row, at) << i;
    at = row;
  }
}

// When several apps fail, the failure shown is the first in list order, even
// when a later app fails first.
TEST_F(ListE2ETest, TheFirstFailingAppInOrderDecides) {
  std::vector<emulator::App> apps;
  for (int i = 1; i <= 6; ++i) apps.push_back(app("app-" + std::to_string(i)));
  Load({{"", "dev", true, apps}});
  Login();
  const emulator::Scenario s = emu.CurrentScenario();
  auto failing = [](const std::string& description, int delayMs) {
    auto reply = emulator::Reply::Json(
        500, R"({"code":10001,"description":")" + description + R"(","error_code":"CF-X"})");
    reply.delay = std::chrono::milliseconds(delayMs);
    return reply;
  };
  emu.Queue("GET", "/v2/apps/" + s.spaces[0].apps[1].guid + "/env", failing("second is down", 800));
  emu.Queue("GET", "/v2/apps/" + s.spaces[0].apps[4].guid + "/env", failing("fifth is down", 0));

  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Getting apps from dev...\nFAILED\nsecond is down\n\n");
}

// Refused together, renewed once: the environment requests that carry the
// session's token are refused, one renewal serves them all, and every app's
// environment is asked for once more, with the new token. The transport
// opens at most 6 connections to a host, so 6 of the 8 requests are out at
// once: those are held until all 6 have come and refused together; the
// other 2 go out as connections free, with the old token, and are refused
// after the renewal, which they share as well. The refusal is bound to the
// old token, not to the order of arrival: a retry that reaches the
// emulator before another app's first request is not refused again.
TEST_F(ListE2ETest, SimultaneousRefusalsShareOneRenewal) {
  std::vector<emulator::App> apps;
  for (int i = 1; i <= 8; ++i) apps.push_back(app("app-" + std::to_string(i), "STARTED", "Go"));
  Load({{"", "dev", true, apps}});
  Login();
  const std::string before = emu.CurrentTokens().uaaAccess;
  auto refused = emulator::Reply::Json(401, R"({"code":1000})");
  refused.forToken = before;
  refused.gather = 6;
  emu.Queue("GET", "/v2/apps/*/env", refused, 8);

  auto r = home.Run({"list"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(emu.Requests("POST", "/oauth/token").size(), 1u);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_NE(r.out.find("app-" + std::to_string(i) + "   STARTED   GO             \u2713"),
              std::string::npos)
        << r.out;
  }
  const emulator::Tokens after = emu.CurrentTokens();
  // Per app, the tokens its environment requests carried, in order: the old
  // one refused, then the new one; only an app whose request went out after
  // the renewal (a thread started that late) has the new one alone.
  std::map<std::string, std::vector<std::string>> sent;
  for (const auto& request : emu.Requests("GET", "/v2/apps/*/env")) {
    const std::string authorization = request.Header("Authorization");
    sent[request.path].push_back(authorization.substr(authorization.find(' ') + 1));
  }
  EXPECT_EQ(sent.size(), 8u);
  size_t refusedApps = 0;
  for (const auto& [path, tokens] : sent) {
    if (tokens.size() == 2 && tokens[0] == before) ++refusedApps;
    EXPECT_EQ(tokens.back(), after.uaaAccess) << path;
    EXPECT_LE(tokens.size(), 2u) << path;
  }
  EXPECT_GE(refusedApps, 6u);
  auto cf = nlohmann::json::parse(ReadFile(home.CFConfigPath()));
  EXPECT_EQ(cf["AccessToken"], "bearer " + after.uaaAccess);
  EXPECT_EQ(cf["RefreshToken"], after.uaaRefresh);
}

// The user signs in to another cloud, as another user, in another terminal
// while `list` waits on a refused request. The renewal does not take that
// login's pair, whose bearer token would go to this command's services: it
// renews with the command's own refresh token at its own login server,
// retries with the new token, and leaves the session file to the other
// login byte for byte.
TEST_F(ListE2ETest, RenewalAfterAnotherSignInKeepsToItsOwnLogin) {
  Load({{"", "dev", true, {app("petstore", "STARTED", "Go")}}});
  Login();
  const emulator::Tokens before = emu.CurrentTokens();
  auto refused = emulator::Reply::Json(401, R"({"code":1000})");
  refused.delay = std::chrono::milliseconds(1500);
  emu.Queue("GET", "/v2/apps/*/env", refused);

  auto running = home.Start({"list"});
  auto envs = [&] { return emu.Requests("GET", "/v2/apps/*/env").size(); };
  for (int i = 0; i < 2000 && envs() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  emulator::User stranger;
  stranger.guid = "u-other";
  stranger.name = "other@example.com";
  // Nothing listens at the other cloud: nothing may be sent there.
  auto other = nlohmann::ordered_json::parse(
      CFConfigJSON("http://127.0.0.1:9", "bearer " + emulator::MakeUaaToken(stranger), "o-guid",
                   "other-org", "s-guid", "other-space"));
  other["AuthorizationEndpoint"] = "http://127.0.0.1:9";
  other["RefreshToken"] = "refresh-of-the-other-login";
  const std::string otherText = other.dump(2);
  home.WriteCFConfig(otherText);
  auto r = running->Finish();

  ASSERT_EQ(envs(), 2u);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Getting apps from dev...\n" + legendFor("dev") +
                       "Name       State     Runtime Type   Valid   \n"
                       "petstore   STARTED   GO             \u2713   \n");
  const auto grants = emu.Requests("POST", "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_NE(grants[0].body.find("refresh_token=" + before.uaaRefresh + "&"), std::string::npos)
      << grants[0].body;
  const emulator::Tokens after = emu.CurrentTokens();
  EXPECT_EQ(emu.Requests("GET", "/v2/apps/*/env")[1].Header("Authorization"),
            "bearer " + after.uaaAccess);
  EXPECT_EQ(ReadFile(home.CFConfigPath()), otherText);
}

// With the host's HTTPTimeout at 2 seconds: a route that accepts the
// connection and never answers shows as unreachable and the listing goes on;
// a stalled environment reply ends the listing with a failure.
TEST_F(ListE2ETest, HTTPTimeoutBoundsStalledRoutesAndReplies) {
  emulator::App silent = app("silent");
  Load({{"", "dev", true, {app("petstore", "STARTED", "Go"), silent}}});
  Login();
  auto host = nlohmann::ordered_json::parse(HostConfigJSON("Bearer iam"));
  host["HTTPTimeout"] = 2;
  home.WriteHostConfig(host.dump(2));
  // Accepted, and not a byte of reply until long after the limit.
  emu.Queue("GET", "/apps/silent/*", emulator::Reply::Slow(std::chrono::milliseconds(6000)));

  // In colour, an unreachable document's URL is red.
  home.env["NIMBRA_COLOR"] = "true";
  auto r = home.Run({"list", "--url"});
  home.env["NIMBRA_COLOR"] = "false";
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\x1b[0;31m" + emu.AppDocumentUrl("silent")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\x1b[0;31m" + emu.AppDocumentUrl("petstore")), std::string::npos) << r.out;

  const emulator::Scenario s = emu.CurrentScenario();
  emu.Queue("GET", "/v2/apps/" + s.spaces[0].apps[0].guid + "/env", emulator::Reply::NeverEnding());
  auto stalled = home.Run({"list"});
  emu.EndNeverEndingReplies();
  EXPECT_EQ(stalled.exitCode, 1) << stalled.out;
  EXPECT_EQ(stalled.out.rfind("Getting apps from dev...\nFAILED\n", 0), 0u) << stalled.out;
}

// An app name holding escape sequences cannot clear the screen or colour the
// table: it is shown with stand-ins, and the columns still line up. A long one
// is cut after the stand-ins are in, so the cut counts what is shown.
TEST_F(ListE2ETest, HostileAppNameIsShownWithStandInsAndAligned) {
  emulator::App forged = app("\x1b[2J\x1b[H\rpetstore\x07", "STARTED", "\x1b[0mnodejs");
  forged.routes = std::vector<std::string>{};
  Load({{"",
         "dev",
         true,
         {app("petstore", "STARTED", "nodejs_buildpack"), forged,
          app("worker\xc2\x9bK\x7f-with-a-long-hostile-name", "\x1b[1mSTARTED")}}});
  Login();

  ExpectListing("dev",
                "Name                            State     Runtime Type   Valid   \n"
                "petstore                        STARTED   Node           \u2713   \n"
                "^[[2J^[[H^Mpetstore^G           STARTED   Node           X   \n"
                "workerM-^[K^?-with-a-long-...   UNKNOWN   Unknown        X   \n");
}

}  // namespace
}  // namespace e2e
