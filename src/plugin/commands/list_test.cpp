// The list command past its opening, in-process against the emulator.
#include "plugin/commands/list.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "plugin/commands/test_invocation.h"
#include "sdk/configuration/testing.h"
#include "sdk/plugin/plugin_context_fake.h"
#include "sdk/rest/test_server.h"
#include "sdk/terminal/testing.h"

namespace plugin::commands {
namespace {

using sdk::plugin::FakePluginContext;
using sdk::testing::CapturedStdout;

// Logs a fake context in to an emulator holding two spaces: "dev", with one app and targeted by
// default, and "empty".
class ListCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu.Start();
    // Production and staging both point at the emulator, so the requests reach it whichever of the
    // two is chosen.
    env.Set("VANTLE_SERVICE_PRODUCTION_URL", emu.HttpUrl());
    env.Set("VANTLE_SERVICE_STAGING_URL", emu.HttpUrl());
    env.Set("VANTLE_CF_GATEWAY_PRODUCTION_URL", emu.HttpUrl());
    env.Set("VANTLE_CF_GATEWAY_STAGING_URL", emu.HttpUrl());
    env.Set("SSL_CERT_FILE", emu.CaFile());

    emulator::App petstore = emulator::samples::PetstoreApp("petstore");
    petstore.buildpack = "nodejs_buildpack";
    emulator::Scenario s;
    // The tests pick spaces by position: index 0 is "dev", index 1 is "empty".
    s.spaces.push_back({"", "dev", true, {petstore}});
    s.spaces.push_back({"", "empty", true, {}});
    emu.LoadScenario(s);

    // The tokens and GUIDs are read back from the emulator, so this has to follow LoadScenario.
    context = FakePluginContext::LoggedIn();
    context.apiEndpoint = emu.HttpUrl();
    context.uaaToken = "bearer " + emu.CurrentTokens().uaaAccess;
    context.userGUID = emu.CurrentScenario().user.guid;
    context.space.fields.GUID = emu.CurrentScenario().spaces[0].guid;
    context.space.fields.Name = "dev";
  }

  struct Run {
    std::optional<std::string> ended;
    std::string ui;   // through the UI
    std::string out;  // progress line and table
  };

  // The locale is set after TestInvocation is built, because its constructor switches to en_US,
  // and is put back afterwards so that a later run does not inherit it.
  Run List(const std::vector<std::string>& args, const char* locale = "en_US") {
    TestInvocation inv("list", args);
    i18n::InitWithLocaleForTesting(locale);
    CapturedStdout captured;
    auto ended = inv.Run([&] { commands::List{inv.NewUI(), context}.Run(inv.context()); });
    i18n::InitWithLocaleForTesting("en_US");
    return {ended, inv.out.str(), captured.str()};
  }

  emulator::Emulator emu;

  // Declared after emu and therefore destroyed before it.
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  sdk::testing::ScopedEnv env;
  FakePluginContext context;
};

TEST_F(ListCommandTest, TargetedAndNamedSpace) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"dev"}}) {
    Run r = List(args);
    EXPECT_FALSE(r.ended.has_value()) << *r.ended << r.ui;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.ui.rfind("The apps with a `\u2713` indicate", 0), 0u) << r.ui;
    EXPECT_EQ(r.out,
              "Getting apps from dev...\n"
              "Name       State     Runtime Type   Valid   \n"
              "petstore   STARTED   Node           \u2713   \n");
  }
  // Two runs but one request: the targeted space already has its GUID in the context, and only the
  // named one is looked up through the user.
  EXPECT_EQ(emu.Requests("GET", "/v2/users/*").size(), 1u);
}

TEST_F(ListCommandTest, EmptySpaceIsRecognisedInTheCurrentLocale) {
  // Targets the space without apps; no argument is passed, so Run takes the GUID and name from
  // here.
  context.space.fields.GUID = emu.CurrentScenario().spaces[1].guid;
  context.space.fields.Name = "empty";

  Run r = List({});
  EXPECT_FALSE(r.ended.has_value());
  EXPECT_EQ(r.ui, "There are no apps in empty\n");

  // A catalogue without finished texts gives the ids back, and the client's
  // message is still recognised: the same lookup makes both.
  r = List({}, "de_DE");
  EXPECT_FALSE(r.ended.has_value());
  EXPECT_EQ(r.ui, "NoAppsInSpace_SPACE\n");
}

}  // namespace
}  // namespace plugin::commands
