// How the three commands open: help, login, argument and flag checks.
#include <gtest/gtest.h>

#include "plugin/commands/generate.h"
#include "plugin/commands/list.h"
#include "plugin/commands/test_invocation.h"
#include "plugin/commands/validate.h"
#include "sdk/plugin/plugin_context_fake.h"

namespace plugin::commands {
namespace {

using sdk::plugin::FakePluginContext;
using Strings = std::vector<std::string>;

// The full output expected, so these tests also prove that no help text follows a login failure.
const std::string kNotLoggedIn = "FAILED\nNot logged in. Use 'nimbra login' to log in.\n\n";
const std::string kUsage = "FAILED\nIncorrect Usage.\n\n";
const std::string kNoLocation = "You must provide a LOCATION FLAG, '-a' '-f' '-l' or '-r'\n";

// What one run leaves behind; help is rendered separately so that a test can compare it with out.
struct Outcome {
  std::optional<std::string> ended;  // the command-ending exception's text
  std::string out;
  std::string help;
};

// The context is taken by value, so a run cannot change the caller's copy. Any name other than
// "generate" and "validate" runs List.
Outcome run(const std::string& command, const Strings& args, FakePluginContext context) {
  TestInvocation inv(command, args);
  auto ended = inv.Run([&] {
    if (command == "generate") {
      Generate{inv.NewUI(), context, PlatformFlagTable(), LocationFlagTable()}.Run(inv.context());
    } else if (command == "validate") {
      Validate{inv.NewUI(), context, LocationFlagTable()}.Run(inv.context());
    } else {
      List{inv.NewUI(), context}.Run(inv.context());
    }
  });
  return {ended, inv.out.str(), inv.Help()};
}

TEST(CommandOpeningTest, LoneHelpWordShowsHelpBeforeTheLoginCheck) {
  for (const char* command : {"generate", "validate", "list"}) {
    auto o = run(command, {"help"}, FakePluginContext{});
    // "0" is the exit code as text: asking for help is a success, even with this context that is
    // not logged in.
    EXPECT_EQ(o.ended, std::optional<std::string>("0")) << command;
    EXPECT_EQ(o.out, o.help) << command;
  }
}

TEST(CommandOpeningTest, NotLoggedInFailsBeforeArgumentChecks) {
  // The arguments are wrong as well in some rows, such as two for validate, so a usage message
  // here would mean the checks had changed order.
  struct Case {
    const char* command;
    Strings args;
    const char* exitText;  // generate reports through FailedOnError, the others exit 1 themselves
  } cases[] = {
      {"generate", {}, ""},
      {"validate", {"a", "b"}, "1"},
      {"validate", {"spec.json", "-f"}, "1"},
      {"list", {"a", "b"}, "1"},
  };
  for (const auto& c : cases) {
    auto o = run(c.command, c.args, FakePluginContext{});
    // An empty text means the command ended with an empty exception value and no exit code, while
    // "1" is an exit code.
    EXPECT_EQ(o.ended, std::optional<std::string>(c.exitText)) << c.command;
    EXPECT_EQ(o.out, kNotLoggedIn) << c.command;
  }
}

TEST(CommandOpeningTest, TargetMessageWhenTheIAMTokenIsMissing) {
  auto context = FakePluginContext::LoggedIn();
  // Still logged in otherwise, which separates this message from the "Not logged in" one.
  context.iamToken.clear();
  auto o = run("validate", {"spec.json", "-f"}, context);
  EXPECT_EQ(o.ended, std::optional<std::string>("1"));
  EXPECT_EQ(o.out,
            "FAILED\nYou must target an organization and a space. Use 'nb target -s SPACE'\n\n");
}

TEST(CommandOpeningTest, UsageFailures) {
  struct Case {
    const char* command;
    Strings args;
    std::string extra;  // the line between "Incorrect Usage." and the help
  } cases[] = {
      {"generate", {}, ""},
      {"generate", {"--ios"}, ""},
      {"generate", {"spec.json", "name"}, kNoLocation},  // neither flag: only the location
      {"generate", {"spec.json", "--android"}, kNoLocation},
      {"generate", {"spec.json", "-f"}, "No platform flag provided\n"},
      {"generate",
       {"spec.json", "-f", "x", "--ios"},
       "No platform flag provided\n"},  // after a positional
      {"validate", {}, ""},
      {"validate", {"a", "b", "-f"}, ""},
      {"validate", {"spec.json"}, kNoLocation},
      {"list", {"a", "b"}, ""},
  };
  // Logged in this time, so each run gets past the login check and reaches the argument and flag
  // checks.
  for (const auto& c : cases) {
    auto o = run(c.command, c.args, FakePluginContext::LoggedIn());
    std::string label = std::string(c.command) + " " + ::testing::PrintToString(c.args);
    // Usage failures end with an empty text in all three commands, unlike login failures, where
    // validate and list exit with 1.
    EXPECT_EQ(o.ended, std::optional<std::string>("")) << label;
    // The extra line stands between the usage message and the help; it is empty when the argument
    // count is what failed.
    EXPECT_EQ(o.out, kUsage + c.extra + o.help) << label;
  }
}

}  // namespace
}  // namespace plugin::commands
