/*
 * Checks how the validator, generator and gateway clients turn an API endpoint, organisation and
 * region into a base URL, and how each shapes its access token. The URL table sets templates
 * through the environment, builds the clients with their factory functions and reads the choice
 * back through GetAPIURL, so no request is needed. Token shaping is tested on the plain functions
 * and then over the wire, where an emulator records the Authorization header before and after a
 * renewal. The remaining tests cover a failing renewal and the generator's polling interval.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "emulator/emulator.h"
#include "plugin/api/cloud_foundry.h"
#include "plugin/api/endpoints.h"
#include "plugin/api/generator.h"
#include "plugin/api/validator.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/test_server.h"

namespace plugin::api {
namespace {

using sdk::testing::ScopedEnv;

// Stands in where a client needs a refresh callback but the test sends no request; a renewal that
// did happen would surface as this error.
sdk::Result<std::string> NoRefresh() { return sdk::Error("no refresh in this test"); }

// Templates of our own, so the table does not depend on the built-in hosts.
class ServiceEndpointsTest : public ::testing::Test {
 protected:
  // The region replaces the first "ng" in a template, wherever it stands, so these hosts must not
  // hold those letters earlier. A host spelled "staging" would be cut inside that word.
  void SetUp() override {
    env.Set("VANTLE_SERVICE_PRODUCTION_URL", "https://sdk.ng.prod.example");
    env.Set("VANTLE_SERVICE_STAGING_URL", "https://sdk.stage1.ng.test.example");
    env.Set("VANTLE_SERVICE_DEV_STAGING_URL", "https://sdk-dev.stage1.ng.test.example");
    env.Set("VANTLE_CF_GATEWAY_PRODUCTION_URL", "https://gw.ng.prod.example");
    env.Set("VANTLE_CF_GATEWAY_STAGING_URL", "https://gw.stage1.ng.test.example");
    // The table's regional endpoints lie under this domain; its last two rows lie outside it and
    // so expect "ng" to stay.
    env.Set("VANTLE_CLOUD_DOMAIN", "nimbra.cloud");
  }
  ScopedEnv env;
};

TEST_F(ServiceEndpointsTest, BaseURLsFollowEnvironmentRegionAndOrganisation) {
  struct Case {
    const char* api;
    const char* org;
    const char* validator;
    const char* generator;
    const char* gateway;
  };
  // For api.stage1.eu-gb with "team", "stage1" selects the staging template and "ng" becomes
  // "eu-gb". With QOR_SAND the development URL is returned without region replacement, so it keeps
  // "ng" while the gateway, which ignores the organisation, still moves to eu-gb.
  const Case cases[] = {
      {"https://api.ng.nimbra.cloud", "dev", "https://sdk.ng.prod.example",
       "https://sdk.ng.prod.example", "https://gw.ng.prod.example"},
      {"https://api.eu-gb.nimbra.cloud", "dev", "https://sdk.eu-gb.prod.example",
       "https://sdk.eu-gb.prod.example", "https://gw.eu-gb.prod.example"},
      // The generator has no au-syd service and stays in the default region.
      {"https://api.au-syd.nimbra.cloud", "dev", "https://sdk.au-syd.prod.example",
       "https://sdk.ng.prod.example", "https://gw.au-syd.prod.example"},
      // The sandbox organisation, in any letter case, uses the development service.
      {"https://api.stage1.ng.nimbra.cloud", "qor_Sand", "https://sdk-dev.stage1.ng.test.example",
       "https://sdk-dev.stage1.ng.test.example", "https://gw.stage1.ng.test.example"},
      {"https://api.stage1.eu-gb.nimbra.cloud", "QOR_SAND",
       "https://sdk-dev.stage1.ng.test.example", "https://sdk-dev.stage1.ng.test.example",
       "https://gw.stage1.eu-gb.test.example"},
      {"https://api.stage1.eu-gb.nimbra.cloud", "team", "https://sdk.stage1.eu-gb.test.example",
       "https://sdk.stage1.eu-gb.test.example", "https://gw.stage1.eu-gb.test.example"},
      // Staging au-syd still uses the production service.
      {"https://api.stage1.au-syd.nimbra.cloud", "QOR_SAND", "https://sdk.au-syd.prod.example",
       "https://sdk.ng.prod.example", "https://gw.stage1.au-syd.test.example"},
      // Outside the cloud domain there is no region: the default region's hosts.
      {"http://127.0.0.1:9000", "dev", "https://sdk.ng.prod.example", "https://sdk.ng.prod.example",
       "https://gw.ng.prod.example"},
      {"https://api.stage1.elsewhere.example", "team", "https://sdk.stage1.ng.test.example",
       "https://sdk.stage1.ng.test.example", "https://gw.stage1.ng.test.example"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<OpenAPIValidator> validator =
        NewOpenAPIValidator(c.api, c.org, "bearer T", NoRefresh);
    EXPECT_EQ(validator->GetAPIURL(), c.validator) << c.api << " " << c.org;
    EXPECT_EQ(NewGenerator(c.api, c.org, "bearer T", NoRefresh)->GetAPIURL(), c.generator)
        << c.api << " " << c.org;
    EXPECT_EQ(NewCloudFoundryAPI(c.api, validator, "bearer T", NoRefresh)->GetAPIURL(), c.gateway)
        << c.api << " " << c.org;
  }
}

TEST(CleanTokenTest, CapitalisesTheFirstBearerOnly) {
  struct Case {
    const char* token;
    const char* want;
  };
  // The search is for lower-case "bearer" and changes one letter, so "Bearer abc" finds no match
  // and "bearer bearer" keeps its second word.
  const Case cases[] = {
      {"bearer abc", "Bearer abc"},
      {"Bearer abc", "Bearer abc"},
      {"abc", "abc"},
      {"bearer bearer", "Bearer bearer"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanTokenForOpenAPIValidator(c.token), c.want);
    EXPECT_EQ(cleanTokenForGenerator(c.token), c.want);
  }
}

// A service that refuses the first request, so the client renews its token
// and sends again: both Authorization values show what the client made of
// the stored token and of the renewed one.
TEST_F(ServiceEndpointsTest, ClientsSendTheTokenInTheirOwnFormAlsoAfterRenewal) {
  emulator::Emulator emu;
  // Declared after the emulator, so it is destroyed before it.
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  emu.Start();
  // Lower case on purpose: a capital B in the second request can then only come from the client.
  auto refresh = []() -> sdk::Result<std::string> { return std::string("bearer NEW"); };

  // The base URLs are never contacted, because the loop hands each token wrapper a full URL.
  openAPIValidator validator("unused", "bearer OLD", refresh);
  generatorClient generator("unused", "bearer OLD", refresh);
  cloudFoundryAPI cloudFoundry("unused", nullptr, "bearer OLD", refresh);
  struct Case {
    const char* name;
    // Refers into a client above, which must outlive the table.
    TokenWrapper& wrapper;
    const char* first;
    const char* renewed;
  };
  const Case cases[] = {
      {"validator", validator.tokenWrapper(), "Bearer OLD", "Bearer NEW"},
      {"generator", generator.tokenWrapper(), "Bearer OLD", "Bearer NEW"},
      {"cloud foundry", cloudFoundry.tokenWrapper(), "bearer OLD", "bearer NEW"},
  };
  for (const Case& c : cases) {
    // Clears the previous client's requests, so the count of two below belongs to this client
    // alone.
    emu.ClearRequests();
    emu.Queue("GET", "/probe", emulator::Reply::Json(401, "{}"));
    emu.Queue("GET", "/probe", emulator::Reply::Json(200, "{}"));
    Outcome outcome = c.wrapper.Get(emu.HttpUrl() + "/probe", {});
    EXPECT_EQ(outcome.StatusCode(), 200) << c.name;
    const auto requests = emu.Requests("GET", "/probe");
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_EQ(requests[0].Header("Authorization"), c.first) << c.name;
    EXPECT_EQ(requests[1].Header("Authorization"), c.renewed) << c.name;
  }
}

// Only a renewed token gets reshaped; an error must keep its exact message.
TEST(RefreshAndFormatTokenTest, PassesAFailureThroughUnchanged) {
  auto failing = []() -> sdk::Result<std::string> { return sdk::Error("Invalid token: expired"); };
  openAPIValidator validator("u", "bearer T", failing);
  generatorClient generator("u", "bearer T", failing);
  for (const sdk::Result<std::string>& got :
       {validator.refreshAndFormatToken(), generator.refreshAndFormatToken()}) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), "Invalid token: expired");
  }
}

TEST(GeneratorClientTest, PollingIntervalIsTimeoutTimesUnits) {
  auto generator = NewGenerator("https://api.ng.nimbra.cloud", "dev", "bearer T", NoRefresh);
  // The setters are reached through the concrete class; the reference cast throws if the factory
  // returns another type.
  auto& client = dynamic_cast<generatorClient&>(*generator);
  EXPECT_EQ(client.pollingInterval(), std::chrono::seconds(2));
  client.SetTimeoutUnits(std::chrono::milliseconds(5));
  client.SetTimeout(3);
  // 3 times 5 ms gives 15 ms.
  EXPECT_EQ(client.pollingInterval(), std::chrono::milliseconds(15));
  // The unit is still 5 ms, so a zero timeout alone brings the interval to zero.
  client.SetTimeout(0);
  EXPECT_EQ(client.pollingInterval(), std::chrono::nanoseconds::zero());
}

}  // namespace
}  // namespace plugin::api
