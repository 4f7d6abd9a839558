#include "plugin/api/cloud_foundry.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "plugin/api/app_table.h"
#include "plugin/i18n/i18n.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/test_server.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"
#include "sdk/terminal/testing.h"

namespace plugin::api {
namespace {

using sdk::testing::CapturedStdout;
using sdk::testing::ScopedEnv;

const char* const kRed = "\033[0;31m";
const char* const kBoldRed = "\033[1;31m";
const char* const kBoldGreen = "\033[1;32m";
const char* const kBoldBlue = "\033[1;34m";
const char* const kBoldMagenta = "\033[1;35m";
const char* const kWhite = "\033[0;37m";
const char* const kReset = "\033[0m";

emulator::App app(const std::string& name, const std::string& state = "STARTED") {
  emulator::App a = emulator::samples::PetstoreApp(name);
  a.state = state;
  return a;
}

// One emulator per test with the space "dev"; clients aim at its plain
// listener, the apps' routes at its TLS listener, trusted through SSL_CERT_FILE.
class CloudFoundryClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::InitWithLocaleForTesting("en_US");
    sdk::terminal::SetColorsEnabledForTesting(false);
    emu.Start();
    env.Set("SSL_CERT_FILE", emu.CaFile());
    env.Set("SSL_CERT_DIR", "");
  }
  void TearDown() override { sdk::terminal::SetColorsEnabledForTesting(false); }

  void Load(std::vector<emulator::App> apps, std::vector<emulator::Space> more = {}) {
    emulator::Scenario s;
    s.spaces.push_back({"", "dev", true, std::move(apps)});
    for (auto& space : more) s.spaces.push_back(std::move(space));
    emu.LoadScenario(s);
  }

  std::string SpaceGUID(size_t i = 0) { return emu.CurrentScenario().spaces.at(i).guid; }

  // The apps request's record of one app, as a listing hands it on.
  models::CFAppsResource Resource(const std::string& name) {
    for (const auto& space : emu.CurrentScenario().spaces) {
      for (const auto& a : space.apps) {
        if (a.name != name) continue;
        models::CFAppsResource r;
        r.Metadata.GUID = a.guid;
        r.Entity.Name = a.name;
        r.Entity.State = a.state;
        return r;
      }
    }
    throw std::invalid_argument("no app " + name);
  }

  std::string Token() { return "bearer " + emu.CurrentTokens().uaaAccess; }

  cloudFoundryAPI& Client() {
    auto refresh = [this]() -> sdk::Result<std::string> {
      ++refreshes;
      return Token();
    };
    validator = std::make_shared<openAPIValidator>(emu.HttpUrl(), Token(), refresh);
    client = std::make_unique<cloudFoundryAPI>(emu.HttpUrl(), validator, Token(), refresh);
    return *client;
  }

  std::vector<emulator::RecordedRequest> Validations() {
    return emu.Requests("POST", "/vantle/api/validate");
  }

  emulator::Emulator emu;

  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  ScopedEnv env;
  std::shared_ptr<OpenAPIValidator> validator;
  std::unique_ptr<cloudFoundryAPI> client;
  int refreshes = 0;
};

TEST_F(CloudFoundryClientTest, DocumentEndpointOfOneApp) {
  emulator::App noVariable = app("no-variable");
  noVariable.openapiSpec.reset();
  emulator::App numeric = app("numeric");
  numeric.extraEnvironmentJson = R"({"OPENAPI_SPEC": 42})";
  emulator::App noRoute = app("no-route");
  noRoute.routes = std::vector<std::string>{};
  emulator::App missing = app("missing");
  missing.document.content.clear();  // the route answers 404
  emulator::App other = app("other-variables");
  other.extraEnvironmentJson = R"({"OTHER": "x"})";
  Load({app("petstore"), noVariable, numeric, noRoute, missing, other});
  sdk::terminal::SetColorsEnabledForTesting(true);
  cloudFoundryAPI& cf = Client();

  const std::string notSet = std::string("No OpenAPI path set in environment variable `") +
                             kBoldBlue + "OPENAPI_SPEC" + kReset + "`";
  struct Case {
    const char* app;
    std::string text;
    AppDocumentEndpoint::Kind kind;
  };
  const Case cases[] = {
      {"petstore", emu.AppDocumentUrl("petstore"), AppDocumentEndpoint::Kind::Reachable},
      {"other-variables", emu.AppDocumentUrl("other-variables"),
       AppDocumentEndpoint::Kind::Reachable},
      {"no-variable", notSet, AppDocumentEndpoint::Kind::NotSet},
      {"numeric", notSet, AppDocumentEndpoint::Kind::NotSet},
      {"no-route", notSet, AppDocumentEndpoint::Kind::NotSet},
      // Unreachable is no failure: the endpoint itself, in red.
      {"missing", kRed + emu.AppDocumentUrl("missing") + kReset,
       AppDocumentEndpoint::Kind::Unreachable},
  };
  for (const Case& c : cases) {
    auto text = cf.getOpenAPIEndpoint(Resource(c.app), emu.HttpUrl());
    ASSERT_TRUE(text.ok()) << c.app << ": " << text.error().Message();
    EXPECT_EQ(*text, c.text) << c.app;
    auto endpoint = cf.findOpenAPIEndpoint(Resource(c.app), emu.HttpUrl());
    ASSERT_TRUE(endpoint.ok()) << c.app;
    EXPECT_EQ(endpoint->kind, c.kind) << c.app;
  }

  // Only a named document is probed, without a token, on its own route.
  auto probes = emu.Requests("GET", "/apps/*");
  ASSERT_EQ(probes.size(), 6u);  // petstore, other-variables and missing, twice each
  for (const auto& probe : probes) {
    EXPECT_EQ(probe.scheme, "https");
    EXPECT_FALSE(probe.HasHeader("Authorization"));
  }
  // The environment is read from the gateway given, with the client's token.
  auto envs = emu.Requests("GET", "/v2/apps/*/env");
  ASSERT_FALSE(envs.empty());
  EXPECT_EQ(envs[0].path, "/v2/apps/" + Resource("petstore").Metadata.GUID + "/env");
  EXPECT_EQ(envs[0].Header("Authorization"), Token());
}

TEST_F(CloudFoundryClientTest, EnableHTTPPutsPlainHttpBeforeTheRoute) {
  emulator::App plain = app("plain");
  plain.routes =
      std::vector<std::string>{"127.0.0.1:" + std::to_string(emu.HttpPort()) + "/apps/plain"};
  Load({plain});
  cloudFoundryAPI& cf = Client();
  const std::string want =
      "http://127.0.0.1:" + std::to_string(emu.HttpPort()) + "/apps/plain/swagger.json";

  cf.EnableHTTP();
  auto endpoint = cf.findOpenAPIEndpoint(Resource("plain"), emu.HttpUrl());
  ASSERT_TRUE(endpoint.ok());
  EXPECT_EQ(endpoint->url, want);
  EXPECT_EQ(endpoint->kind, AppDocumentEndpoint::Kind::Reachable);

  cf.DisableHTTP();
  endpoint = cf.findOpenAPIEndpoint(Resource("plain"), emu.HttpUrl());
  ASSERT_TRUE(endpoint.ok());
  EXPECT_EQ(endpoint->url, "https" + want.substr(4));
  // TLS against the plain listener gets no 200.
  EXPECT_EQ(endpoint->kind, AppDocumentEndpoint::Kind::Unreachable);
}

TEST_F(CloudFoundryClientTest, EnvironmentErrorsFailWithTheirDescriptionOrTheBody) {
  emulator::App noted = app("noted");
  noted.extraEnvironmentJson = R"({"NOTE": "see error_code 7"})";
  Load({app("petstore"), noted});
  sdk::terminal::SetColorsEnabledForTesting(true);
  cloudFoundryAPI& cf = Client();

  // A healthy environment that mentions "error_code" is taken for an error
  // reply without description.
  auto got = cf.getOpenAPIEndpoint(Resource("noted"), emu.HttpUrl());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), std::string(kBoldRed) + kReset);

  // The API's error reply: its description in bold red.
  emu.Queue(
      "GET", "/v2/apps/*/env",
      emulator::Reply::Json(404, R"({"code":100004,"description":"The app could not be found: x",)"
                                 R"("error_code":"CF-AppNotFound"})"));
  got = cf.getOpenAPIEndpoint(Resource("petstore"), emu.HttpUrl());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(),
            std::string(kBoldRed) + "The app could not be found: x" + kReset);

  // A body that is no error record either: the whole body in the message.
  emu.Queue("GET", "/v2/apps/*/env", emulator::Reply::Text(502, "Bad Gateway"));
  got = cf.getOpenAPIEndpoint(Resource("petstore"), emu.HttpUrl());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), std::string("There was an error getting '") + "\033[0;34m" +
                                       "petstore" + kReset + "'s' URI and OpenAPI URL. \n" +
                                       kBoldRed + "Bad Gateway" + kReset);
}

TEST_F(CloudFoundryClientTest, AppsOpenAPIURLIsThePlainURLForTheService) {
  emulator::App missing = app("missing");
  missing.document.content.clear();
  emulator::App noVariable = app("no-variable");
  noVariable.openapiSpec.reset();
  Load({app("petstore"), missing, noVariable});
  // With colour on, nothing of it may reach the URL.
  sdk::terminal::SetColorsEnabledForTesting(true);
  cloudFoundryAPI& cf = Client();

  auto url = cf.GetAppsOpenAPIURL("petstore", SpaceGUID());
  ASSERT_TRUE(url.ok()) << url.error().Message();
  EXPECT_EQ(*url, emu.AppDocumentUrl("petstore"));

  // An unreachable route is for the service to judge: the URL goes as it is.
  url = cf.GetAppsOpenAPIURL("missing", SpaceGUID());
  ASSERT_TRUE(url.ok()) << url.error().Message();
  EXPECT_EQ(*url, emu.AppDocumentUrl("missing"));

  url = cf.GetAppsOpenAPIURL("no-variable", SpaceGUID());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().Message(), std::string("No OpenAPI path set in environment variable `") +
                                       kBoldBlue + "OPENAPI_SPEC" + kReset + "`");

  // Names match exactly, letter case included.
  url = cf.GetAppsOpenAPIURL("PetStore", SpaceGUID());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().Message(),
            std::string(kBoldRed) + "PetStore does not exist in this space" + kReset);

  EXPECT_TRUE(Validations().empty());
}

TEST_F(CloudFoundryClientTest, AppsOpenAPIURLFailsWithTheRequestsFailures) {
  Load({app("petstore")});
  cloudFoundryAPI& cf = Client();

  emu.Queue("GET", "/v2/spaces/*/apps", emulator::Reply::NotJson(502));
  auto url = cf.GetAppsOpenAPIURL("petstore", SpaceGUID());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().Message().front(), '[');
  EXPECT_EQ(url.error().Message().back(), ']');
  EXPECT_GT(url.error().Message().size(), 2u);

  // The app's environment failing is that app's failure.
  emu.Queue("GET", "/v2/apps/*/env",
            emulator::Reply::Json(500, R"({"description":"boom","error_code":"CF-X"})"));
  url = cf.GetAppsOpenAPIURL("petstore", SpaceGUID());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().Message(), "boom");
}

TEST_F(CloudFoundryClientTest, SpaceGUIDByExactName) {
  emulator::Space staging{"", "staging", true, {}};
  emulator::Space hidden{"", "hidden", false, {}};
  Load({}, {staging, hidden});
  sdk::terminal::SetColorsEnabledForTesting(true);
  cloudFoundryAPI& cf = Client();
  const std::string user = emu.CurrentScenario().user.guid;

  auto guid = cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "staging", user, "org");
  ASSERT_TRUE(guid.ok()) << guid.error().Message();
  EXPECT_EQ(*guid, SpaceGUID(1));
  auto requests = emu.Requests("GET", "/v2/users/*");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v2/users/" + user + "/spaces");

  const std::string notFound = std::string("Space: '") + kBoldBlue + "Staging" + kReset +
                               "' not found in current Org: '" + kBoldBlue + "my org" + kReset;
  guid = cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "Staging", user, "my org");
  ASSERT_FALSE(guid.ok());
  EXPECT_EQ(guid.error().Message(), notFound);

  // Not among the user's spaces.
  guid = cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "hidden", user, "org");
  ASSERT_FALSE(guid.ok());
}

TEST_F(CloudFoundryClientTest, SpaceGUIDFailures) {
  Load({});
  cloudFoundryAPI& cf = Client();
  const std::string user = emu.CurrentScenario().user.guid;

  // Still refused after the renewal, with a body that decodes: no spaces, so
  // the space is reported as not found.
  emu.Queue("GET", "/v2/users/*",
            emulator::Reply::Json(401, R"({"description":"Invalid Auth Token"})"), 2);
  auto guid = cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "dev", user, "org");
  ASSERT_FALSE(guid.ok());
  EXPECT_EQ(guid.error().Message(), "Space: 'dev' not found in current Org: 'org");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(emu.Requests("GET", "/v2/users/*").size(), 2u);

  // No reply: the failure list, in white when colour is on.
  sdk::terminal::SetColorsEnabledForTesting(true);
  // A drop on a kept connection is retried once on a fresh one, as by any
  // keep-alive client; these drops happen on fresh connections.
  sdk::rest::CloseIdleConnections();
  emu.Queue("GET", "/v2/users/*", emulator::Reply::Dropped());
  guid = cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "dev", user, "org");
  ASSERT_FALSE(guid.ok());
  const std::string prefix = std::string("Unable to retrieve ") + kBoldBlue + "dev" + kReset +
                             "'s GUID.\nError:" + kWhite + "[";
  EXPECT_EQ(guid.error().Message().substr(0, prefix.size()), prefix) << guid.error().Message();
}

TEST_F(CloudFoundryClientTest, GUIDsFromOutsideStayInTheirPathSegment) {
  Load({app("petstore")});
  cloudFoundryAPI& cf = Client();

  (void)cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "dev", "u/../../v2/apps?x=1#f", "org");
  (void)cf.GetValidatedAppsWithoutURLs("../users/me");
  models::CFAppsResource odd = Resource("petstore");
  odd.Metadata.GUID = "a b/..";
  (void)cf.getOpenAPIEndpoint(odd, emu.HttpUrl());

  auto requests = emu.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/v2/users/u%2F..%2F..%2Fv2%2Fapps%3Fx%3D1%23f/spaces");
  EXPECT_EQ(requests[1].target, "/v2/spaces/..%2Fusers%2Fme/apps");
  EXPECT_EQ(requests[2].target, "/v2/apps/a%20b%2F../env");
}

TEST_F(CloudFoundryClientTest, ListingTableWithURLs) {
  emulator::App node = app("petstore");
  node.buildpack = "nodejs_buildpack";
  emulator::App stopped = app("stopped", "STOPPED");
  stopped.buildpack = "java_buildpack";
  emulator::App bare = app("bare");
  bare.openapiSpec.reset();
  bare.detectedBuildpack = "python 1.8";
  emulator::App gone = app("gone", "CRASHED");
  gone.document.content.clear();
  emulator::App broken = app("broken");
  broken.document.content = emulator::samples::kMissingInfoAndPaths;
  Load({node, stopped, bare, gone, broken});
  cloudFoundryAPI& cf = Client();

  auto table = cf.GetValidatedAppsWithURLs(SpaceGUID());
  ASSERT_TRUE(table.ok()) << table.error().Message();
  CapturedStdout out;
  (*table)->Print();

  const std::string notSet = "No OpenAPI path set in environment variable `OPENAPI_SPEC`";
  const std::string expected =
      "Name       State     Runtime Type   Valid   Open API URL   \n"
      "petstore   STARTED   Node           \u2713      " +
      emu.AppDocumentUrl("petstore") +
      "   \n"
      "stopped    STOPPED   Java           X       " +
      emu.AppDocumentUrl("stopped") +
      "   \n"
      "bare       STARTED   Python         X       " +
      notSet +
      "   \n"
      "gone       UNKNOWN   Unknown        X       " +
      emu.AppDocumentUrl("gone") +
      "   \n"
      "broken     STARTED   Unknown        X       " +
      emu.AppDocumentUrl("broken") + "   \n";
  EXPECT_EQ(out.str(), expected);

  // Started apps that name a document are judged by the plain URL; the
  // stopped, the crashed and the one without document are not sent.
  // Apps are looked at in parallel: the requests may arrive in any order.
  std::set<std::string> validated;
  for (const auto& v : Validations()) validated.insert(v.Param("url"));
  EXPECT_EQ(Validations().size(), 2u);
  EXPECT_EQ(validated,
            (std::set<std::string>{emu.AppDocumentUrl("petstore"), emu.AppDocumentUrl("broken")}));
}

TEST_F(CloudFoundryClientTest, ListingTableWithoutURLsInColour) {
  Load({app("petstore"), app("stopped", "STOPPED")});
  sdk::terminal::SetColorsEnabledForTesting(true);
  cloudFoundryAPI& cf = Client();

  auto table = cf.GetValidatedAppsWithoutURLs(SpaceGUID());
  ASSERT_TRUE(table.ok()) << table.error().Message();
  CapturedStdout out;
  (*table)->Print();
  const std::string header = "\033[1;38m";
  const std::string unknown = std::string(kBoldRed) + "Unknown" + kReset;
  const std::string expected =
      header + "Name" + kReset + "       " + header + "State" + kReset + "     " + header +
      "Runtime Type" + kReset + "   " + header + "Valid" + kReset + "   \n" + "\033[1;36mpetstore" +
      kReset + "   " + kBoldGreen + "STARTED" + kReset + "   " + unknown + "        " + kBoldGreen +
      "\u2713" + kReset + "   \n" + "\033[1;36mstopped" + kReset + "    " + kBoldMagenta +
      "STOPPED" + kReset + "   " + unknown + "        " + kBoldMagenta + "X" + kReset + "   \n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(Validations().size(), 1u);
}

TEST_F(CloudFoundryClientTest, ListingFailures) {
  emulator::App first = app("first");
  emulator::App second = app("second");
  Load({first, second}, {emulator::Space{"", "empty", true, {}}});
  cloudFoundryAPI& cf = Client();

  // An empty space.
  auto table = cf.GetValidatedAppsWithURLs(SpaceGUID(1));
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().Message(), "There are no apps in this space");

  // The second app's environment failing fails the whole table.
  emu.Queue(
      "GET", "/v2/apps/" + emu.CurrentScenario().spaces[0].apps[1].guid + "/env",
      emulator::Reply::Json(403, R"({"description":"not yours","error_code":"CF-NotAuthorized"})"),
      2);
  CapturedStdout out;
  table = cf.GetValidatedAppsWithoutURLs(SpaceGUID());
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().Message(), "not yours");
  EXPECT_EQ(out.str(), "");

  // The apps request failing: its failure list.
  // A drop on a kept connection is retried once on a fresh one, as by any
  // keep-alive client; these drops happen on fresh connections.
  sdk::rest::CloseIdleConnections();
  emu.Queue("GET", "/v2/spaces/*/apps", emulator::Reply::Dropped());
  table = cf.GetValidatedAppsWithoutURLs(SpaceGUID());
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().Message().front(), '[');
}

// An app's name, state, buildpack and route come from the API: the table
// shows them with stand-ins for terminal controls (the state and runtime
// columns show only our own words), and the columns still line up.
TEST_F(CloudFoundryClientTest, ListingTableWithHostileTextsStaysAligned) {
  emulator::App hostile = app("\x1b[2Jevil\x07");
  hostile.buildpack = "\x1b[2Jnodejs";
  emulator::App forged = app("x\xc2\x9bK", "\x1b[0mSTARTED");
  forged.routes = std::vector<std::string>{"127.0.0.1:1/\x7f\x1b]0;t\x07"};
  Load({app("inventory", "STOPPED"), hostile, forged});
  cloudFoundryAPI& cf = Client();

  auto table = cf.GetValidatedAppsWithURLs(SpaceGUID());
  ASSERT_TRUE(table.ok()) << table.error().Message();
  CapturedStdout out;
  (*table)->Print();
  const std::string expected =
      "Name          State     Runtime Type   Valid   Open API URL   \n"
      "inventory     STOPPED   Unknown        X       " +
      emu.AppDocumentUrl("inventory") +
      "   \n"
      "^[[2Jevil^G   STARTED   Node           \u2713      " +
      emu.AppDocumentUrl("\x1b[2Jevil\x07") +
      "   \n"
      "xM-^[K        UNKNOWN   Unknown        X       https://127.0.0.1:1/^?^[]0;t^G" +
      emu.CurrentScenario().spaces[0].apps[2].openapiSpec.value_or("") + "   \n";
  EXPECT_EQ(out.str(), expected);
}

// A name or route holding line feeds or tabs would add rows of its own to
// the table or push the columns apart: each app keeps one row, its texts
// with stand-ins, and the columns line up. So does the failure's name.
TEST_F(CloudFoundryClientTest, ListingTableKeepsOneRowPerApp) {
  emulator::App forged = app("pets\ninventory   STARTED", "STOPPED");
  forged.routes = std::vector<std::string>{"127.0.0.1:1/a\tb\nc"};
  Load({forged, app("inventory", "STOPPED")});
  cloudFoundryAPI& cf = Client();

  auto table = cf.GetValidatedAppsWithURLs(SpaceGUID());
  ASSERT_TRUE(table.ok()) << table.error().Message();
  CapturedStdout out;
  (*table)->Print();
  const std::string expected =
      "Name                        State     Runtime Type   Valid   Open API URL   \n"
      "pets^Jinventory   STARTED   STOPPED   Unknown        X       https://127.0.0.1:1/a^Ib^Jc" +
      emu.CurrentScenario().spaces[0].apps[0].openapiSpec.value_or("") +
      "   \n"
      "inventory                   STOPPED   Unknown        X       " +
      emu.AppDocumentUrl("inventory") + "   \n";
  EXPECT_EQ(out.str(), expected);

  emu.Queue("GET", "/v2/apps/*/env", emulator::Reply::Text(502, "line one\nline two"));
  models::CFAppsResource resource = Resource("inventory");
  resource.Entity.Name = "pets\nOK\t";
  auto url = cf.getOpenAPIEndpoint(resource, emu.HttpUrl());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().Message(),
            "There was an error getting 'pets^JOK^I's' URI and OpenAPI URL. \nline one\nline two");
}

// The API's error replies, and failure texts that quote a redirect's
// Location, are shown with stand-ins.
TEST_F(CloudFoundryClientTest, ErrorTextsFromTheAPIShowStandIns) {
  Load({app("petstore")});
  cloudFoundryAPI& cf = Client();
  models::CFAppsResource resource = Resource("petstore");
  resource.Entity.Name = "pet\x1b[5m";

  emu.Queue("GET", "/v2/apps/*/env", emulator::Reply::Text(502, "<h1>\x1b[2J\x9bK</h1>\r"));
  auto got = cf.getOpenAPIEndpoint(resource, emu.HttpUrl());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(),
            "There was an error getting 'pet^[[5m's' URI and OpenAPI URL. \n<h1>^[[2JM-^[K</h1>^M");

  emu.Queue("GET", "/v2/apps/*/env",
            emulator::Reply::Json(404, R"({"description":"\u001b[2Jno\u0085","error_code":"X"})"));
  got = cf.getOpenAPIEndpoint(resource, emu.HttpUrl());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "^[[2JnoM-^E");

  const std::string location = "/elsewhere\x1b[2J\x9bK";
  const std::string shown = "\"/elsewhere^[[2JM-^[K\"";
  emu.Queue("GET", "/v2/spaces/*/apps", emulator::Reply::Redirect(302, location));
  auto url = cf.GetAppsOpenAPIURL("petstore", SpaceGUID());
  ASSERT_FALSE(url.ok());
  EXPECT_NE(url.error().Message().find(shown), std::string::npos) << url.error().Message();
  EXPECT_EQ(sdk::terminal::Sanitize(url.error().Message()), url.error().Message());

  emu.Queue("GET", "/v2/users/*", emulator::Reply::Redirect(302, location));
  auto guid =
      cf.GetSpaceGUIDFromUserGUID(emu.HttpUrl(), "dev", emu.CurrentScenario().user.guid, "org");
  ASSERT_FALSE(guid.ok());
  EXPECT_NE(guid.error().Message().find(shown), std::string::npos) << guid.error().Message();
  EXPECT_EQ(sdk::terminal::Sanitize(guid.error().Message()), guid.error().Message());
}

TEST_F(CloudFoundryClientTest, OnlyTheFirstPageIsRead) {
  emulator::Scenario s;
  s.appsPerPage = 1;
  s.spaces.push_back({"", "dev", true, {app("first"), app("second")}});
  emu.LoadScenario(s);
  cloudFoundryAPI& cf = Client();

  auto table = cf.GetValidatedAppsWithoutURLs(SpaceGUID());
  ASSERT_TRUE(table.ok());
  CapturedStdout out;
  (*table)->Print();
  EXPECT_NE(out.str().find("first"), std::string::npos);
  EXPECT_EQ(out.str().find("second"), std::string::npos);
  auto lists = emu.Requests("GET", "/v2/spaces/*");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].query, "");

  // The second page's app is out of reach by name, too.
  auto url = cf.GetAppsOpenAPIURL("second", SpaceGUID());
  EXPECT_FALSE(url.ok());
}

}  // namespace
}  // namespace plugin::api
