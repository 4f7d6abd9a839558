/*
 * Runs the real context over configuration files in a temporary home, with the relevant
 * environment variables under the test's control. The fixture writes the two host files, loads the
 * core configuration from them and builds the context on top; tests then compare what the context
 * reports with the files, the environment or the token. Most need no network, but the UAA renewal
 * runs against an emulator to show that the new tokens become visible through the same context.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "emulator/emulator.h"
#include "sdk/configuration/testing.h"
#include "sdk/plugin/plugin_config.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/test_server.h"

namespace sdk::plugin {
namespace {

using sdk::testing::MakeToken;
using sdk::testing::ReadText;
using sdk::testing::ScopedEnv;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

class PluginContextTest : public ::testing::Test {
 protected:
  // Clears variables that the developer's shell may have set, since they would override the
  // configured values, and points the home at the temporary directory.
  void SetUp() override {
    for (const char* name : {"NIMBRA_TRACE", "NIMBRA_COLOR", "NIMBRA_PLUGIN_NAMESPACE"}) {
      env.Unset(name);
    }
    env.Set("NIMBRA_HOME", dir.path());
  }

  // Writes both host files and makes the context over them.
  PluginContext& Context(const nlohmann::json& host,
                         const nlohmann::json& cf = nlohmann::json{{"ConfigVersion", 3}}) {
    WriteText(nbPath, host.dump(2));
    WriteText(cfPath, cf.dump(2));
    // Load errors are dropped by the empty callback, so a badly written file shows up only as
    // wrong values in a test.
    config = configuration::NewCoreConfigFromPath(cfPath, nbPath, [](const Error&) {});
    // The context keeps a reference to *config. A second call replaces both objects, so a
    // reference returned by an earlier call must not be used after it.
    context = NewPluginContext("vantle", *config);
    return *context;
  }

  ScopedEnv env;
  ScopedTempDir dir;
  std::string cfPath = dir / ".nimbra/.cf/config.json";
  std::string nbPath = dir / ".nimbra/config.json";
  std::unique_ptr<configuration::ReadWriter> config;
  // Declared after config and therefore destroyed before it, as the context refers to the
  // configuration.
  std::unique_ptr<PluginContext> context;
};

TEST_F(PluginContextTest, TraceAndColorTakeANonEmptyEnvironmentValueAsItIs) {
  struct Case {
    const char* variable;
    std::optional<std::string> value;
    const char* want;
  };
  // An empty variable counts as unset and leaves the configured "true". A non-empty one is passed
  // on unchecked, even "sometimes".
  const Case cases[] = {
      {"NIMBRA_TRACE", std::nullopt, "true"},
      {"NIMBRA_TRACE", "", "true"},
      {"NIMBRA_TRACE", "/tmp/trace.log", "/tmp/trace.log"},
      {"NIMBRA_COLOR", std::nullopt, "true"},
      {"NIMBRA_COLOR", "", "true"},
      {"NIMBRA_COLOR", "false", "false"},
      {"NIMBRA_COLOR", "sometimes", "sometimes"},
  };
  // One context serves all cases, which works because the environment is read at each call and not
  // when the context is made.
  PluginContext& ctx = Context({{"Trace", "true"}, {"ColorEnabled", "true"}});
  for (const Case& c : cases) {
    ScopedEnv caseEnv;
    if (c.value) {
      caseEnv.Set(c.variable, *c.value);
    } else {
      caseEnv.Unset(c.variable);
    }
    const std::string got =
        std::string(c.variable) == "NIMBRA_TRACE" ? ctx.Trace() : ctx.ColorEnabled();
    EXPECT_EQ(got, c.want) << c.variable << "=" << c.value.value_or("<unset>");
  }
}

TEST_F(PluginContextTest, AccountIDComesFromTheIAMTokenWheneverThereIsOne) {
  struct Case {
    const char* name;
    std::string iamToken;
    const char* want;
  };
  // The stored GUID is used only when the token is empty. A token that names no account or cannot
  // be decoded gives an empty ID, not "stored-guid". Of the two account claims, the ID comes from
  // bss, "acc-1".
  const Case cases[] = {
      {"claims name the account", MakeToken(R"({"account":{"bss":"acc-1","ims":"9"}})"), "acc-1"},
      {"claims without account", MakeToken(R"({"sub":"x"})"), ""},
      {"undecodable token", "bearer not-a-jwt", ""},
      {"no IAM session", "", "stored-guid"},
  };
  for (const Case& c : cases) {
    PluginContext& ctx =
        Context({{"IAMToken", c.iamToken}, {"Account", {{"GUID", "stored-guid"}, {"Name", "n"}}}});
    EXPECT_EQ(ctx.AccountID(), c.want) << c.name;
  }
}

TEST_F(PluginContextTest, CommandNamespaceIsOnlyWhatTheHostSet) {
  PluginContext& ctx = Context({});
  EXPECT_EQ(ctx.CommandNamespace(), "");
  // Set after the context was made, and still seen by the next call.
  env.Set("NIMBRA_PLUGIN_NAMESPACE", "sdk");
  EXPECT_EQ(ctx.CommandNamespace(), "sdk");
}

TEST_F(PluginContextTest, PluginDirectoryAndSettingsStoreTouchNothingOnDisk) {
  PluginContext& ctx = Context({});
  const std::string want = dir.path() + "/.nimbra/plugins/vantle";
  EXPECT_EQ(ctx.PluginDirectory(), want);
  // Both calls must give the same store, since its loaded values live in that one object.
  EXPECT_EQ(&ctx.PluginConfig(), &ctx.PluginConfig());
  // Fetching the store reads and creates nothing; the directory appears with the Set below.
  EXPECT_FALSE(std::filesystem::exists(want));

  // The store is the one over <plugin directory>/config.json.
  ASSERT_FALSE(ctx.PluginConfig().Set("k", "v"));
  EXPECT_EQ(nlohmann::json::parse(ReadText(want + "/config.json")), nlohmann::json({{"k", "v"}}));
}

TEST_F(PluginContextTest, PluginDirectoryFollowsTheUserHome) {
  // With the other home variables cleared, HOME alone decides the result. Just the path text is
  // compared, so the directory need not exist.
  for (const char* name : {"NIMBRA_HOME", "HOMEDRIVE", "HOMEPATH", "USERPROFILE"}) env.Unset(name);
  env.Set("HOME", "/home/dev");
  auto cfg = configuration::NewCoreConfigFromPath(cfPath, nbPath, [](const Error&) {});
  EXPECT_EQ(NewPluginContext("vantle", *cfg)->PluginDirectory(),
            "/home/dev/.nimbra/plugins/vantle");
}

TEST_F(PluginContextTest, RefreshUAATokenRenewsTheSessionSeenThroughTheContext) {
  emulator::Emulator emu;
  // Declared after the emulator, so it is destroyed first.
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  emu.Start();
  // The emulator must know the same refresh token, R1, that the configuration below holds.
  emu.SetTokens({"", "R1", "", ""});
  PluginContext& ctx = Context({}, {{"ConfigVersion", 3},
                                    {"AuthorizationEndpoint", emu.HttpUrl()},
                                    {"AccessToken", "bearer OLD"},
                                    {"RefreshToken", "R1"}});

  Result<std::string> token = ctx.RefreshUAAToken();

  ASSERT_TRUE(token.ok()) << token.error().Message();
  const emulator::Tokens issued = emu.CurrentTokens();
  EXPECT_EQ(*token, "bearer " + issued.uaaAccess);
  // The context keeps no copy of the tokens: it asks the configuration each time, so the renewal
  // shows here in place of "bearer OLD".
  EXPECT_EQ(ctx.UAAToken(), "bearer " + issued.uaaAccess);
  EXPECT_EQ(ctx.UAARefreshToken(), issued.uaaRefresh);
  // The renewed token carries the same user.
  EXPECT_EQ(ctx.UserGUID(), emu.CurrentScenario().user.guid);
}

}  // namespace
}  // namespace sdk::plugin
