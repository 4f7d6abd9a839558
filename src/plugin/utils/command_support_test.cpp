/*
 * Runs the opening and failing helpers inside a TestInvocation, which supplies the command-line
 * context, collects the output and reports how the body ended. In the expected endings, nullopt
 * means the body returned, "0" or "1" is a code given to Exit, and an empty string is a panic
 * without text. This lets a test check the ending and the exact output side by side.
 */
#include "plugin/utils/command_support.h"

#include <gtest/gtest.h>

#include "plugin/commands/test_invocation.h"
#include "sdk/plugin/plugin_context_fake.h"

namespace plugin::utils {
namespace {

using commands::TestInvocation;
using sdk::plugin::FakePluginContext;
using Strings = std::vector<std::string>;

TEST(BeginCommandTest, OnlyALoneHelpWordShowsHelp) {
  // The negative rows show that a spelling outside the three accepted ones, a second argument, or
  // no argument at all leaves the arguments to the command.
  struct Case {
    Strings args;
    bool help;
  } cases[] = {
      {{"help"}, true},           {{"Help"}, true}, {{"HELP"}, true},       {{"hElp"}, false},
      {{"help", "extra"}, false}, {{}, false},      {{"spec.json"}, false},
  };
  for (const auto& c : cases) {
    TestInvocation inv("validate", c.args);
    auto ui = inv.NewUI();
    Strings got;
    // got is assigned only if BeginCommand returns; a help request throws first and leaves it
    // empty.
    auto ended = inv.Run([&] { got = BeginCommand(inv.context(), *ui, "validate"); });
    if (c.help) {
      EXPECT_EQ(ended, std::optional<std::string>("0")) << c.args[0];
      EXPECT_EQ(inv.out.str(), inv.Help());
    } else {
      EXPECT_EQ(ended, std::nullopt);
      EXPECT_EQ(got, c.args);
      EXPECT_EQ(inv.out.str(), "");
    }
  }
}

TEST(BeginCommandTest, ShowsTheHelpOfTheNamedCommand) {
  TestInvocation inv("validate", {"help"});
  auto ui = inv.NewUI();
  // The invocation is for validate but the name passed is list, so the output shows which of the
  // two decides.
  inv.Run([&] { BeginCommand(inv.context(), *ui, "list"); });
  // The 18 characters are the heading (5), a line break (1), the indent (3), the name (4), the
  // dash with its spaces (3) and two letters of the usage text.
  EXPECT_EQ(inv.out.str().substr(0, 18), "NAME:\n   list - Li");
}

TEST(FailIfUserisNotLoggedInTest, LoginThenTarget) {
  const std::string login = "Not logged in. Use 'nimbra login' to log in.";
  const std::string target =
      "You must target an organization and a space. Use 'nb target -s SPACE'";
  // Each row starts from a fully logged-in context and changes it. The row lacking both login and
  // space shows that the login message takes precedence.
  struct Case {
    const char* label;
    std::function<void(FakePluginContext&)> change;
    std::optional<std::string> want;
  } cases[] = {
      {"all set", [](FakePluginContext&) {}, std::nullopt},
      {"not logged in", [](FakePluginContext& c) { c.loggedIn = false; }, login},
      {"not logged in, no space",
       [](FakePluginContext& c) {
         c.loggedIn = false;
         c.space = {};
       },
       login},
      {"no space GUID", [](FakePluginContext& c) { c.space.fields.GUID.clear(); }, target},
      {"empty UAA token", [](FakePluginContext& c) { c.uaaToken.clear(); }, target},
      {"empty IAM token", [](FakePluginContext& c) { c.iamToken.clear(); }, target},
  };
  // Not used by name again: it is created for its effect on the colour setting, so that the
  // messages compare without escape sequences.
  TestInvocation colourOff("list", {});
  for (const auto& c : cases) {
    auto context = FakePluginContext::LoggedIn();
    c.change(context);
    auto err = FailIfUserisNotLoggedIn(context);
    EXPECT_EQ(err.has_value(), c.want.has_value()) << c.label;
    // The text is compared only when both sides hold one; a mismatch in presence has already been
    // recorded above.
    if (err && c.want) {
      EXPECT_EQ(err->Message(), *c.want) << c.label;
    }
  }
}

TEST(FailIfUserisNotLoggedInTest, ColouredCommands) {
  TestInvocation colourOn("list", {}, true);
  FakePluginContext context;
  // A context made by default counts as not logged in. The login command appears in bold yellow,
  // while the target command below is plain blue.
  EXPECT_EQ(FailIfUserisNotLoggedIn(context)->Message(),
            "Not logged in. Use '\33[1;33mnimbra login\33[0m' to log in.");
  context = FakePluginContext::LoggedIn();
  context.iamToken.clear();
  EXPECT_EQ(FailIfUserisNotLoggedIn(context)->Message(),
            "You must target an organization and a space. Use '\33[0;34mnb target -s SPACE\33[0m'");
}

TEST(FailedOnErrorTest, SessionTimeOutOrTheCallersMessage) {
  // The first two rows find the phrase in different surroundings; the others have no error or a
  // different case and keep the caller's text. The percent sign in that text shows that it is
  // printed as it is, not used as a format.
  struct Case {
    sdk::Status err;
    std::string line;
  } cases[] = {
      {sdk::Error("[Token failed to refresh]"), "Your session timed out, log in using nb login"},
      {sdk::Error("request: Token failed to refresh."),
       "Your session timed out, log in using nb login"},
      {std::nullopt, "caller 100% sure"},
      {sdk::Error("token failed to refresh"), "caller 100% sure"},  // the test is case-sensitive
  };
  for (const auto& c : cases) {
    TestInvocation inv("list", {});
    auto ui = inv.NewUI();
    auto ended = inv.Run([&] { FailedOnError(*ui, "caller 100% sure", c.err); });
    // The empty text tells this ending apart from Exit(1), although both give the process exit
    // code 1.
    EXPECT_EQ(ended, std::optional<std::string>(""));
    EXPECT_EQ(inv.out.str(), "FAILED\n" + c.line + "\n\n");
  }

  // With colours on, only FAILED and the command to type are coloured; the sentence around them
  // stays plain.
  TestInvocation coloured("list", {}, true);
  auto ui = coloured.NewUI();
  coloured.Run([&] { FailedOnError(*ui, "x", sdk::Error("[Token failed to refresh]")); });
  EXPECT_EQ(
      coloured.out.str(),
      "\33[1;31mFAILED\33[0m\nYour session timed out, log in using \33[1;34mnb login\33[0m\n\n");
}

TEST(FailWithUsageTest, FailedIncorrectUsageMessagesThenHelp) {
  {
    TestInvocation inv("validate", {"a", "b"});
    auto ui = inv.NewUI();
    auto ended = inv.Run([&] { FailWithUsage(inv.context(), *ui); });
    EXPECT_EQ(ended, std::optional<std::string>(""));
    EXPECT_EQ(inv.out.str(), "FAILED\nIncorrect Usage.\n\n" + inv.Help());
  }
  {
    TestInvocation inv("generate", {});
    auto ui = inv.NewUI();
    // The messages come one per line between the usage line and the help, and "%s" must come out
    // unchanged.
    inv.Run([&] { FailWithUsage(inv.context(), *ui, {"first %s", "second"}); });
    EXPECT_EQ(inv.out.str(), "FAILED\nIncorrect Usage.\n\nfirst %s\nsecond\n" + inv.Help());
    // The check above compares the output with Help() itself, so this one makes sure that the help
    // really is that of generate.
    EXPECT_EQ(inv.Help().substr(0, 19), "NAME:\n   generate -");
  }
}

// The shared opening: help first, then the login check, each command's way
// of reporting it, and the arguments handed back untouched.
TEST(OpenCommandTest, HelpThenLoginThenArguments) {
  const std::string notLoggedIn = "FAILED\nNot logged in. Use 'nimbra login' to log in.\n\n";
  // The two help rows are logged out and still end with "0", which proves that help comes before
  // the login check. The next two print the same text but end differently: an empty panic through
  // FailedOnError, "1" through Exit. The logged-in rows return their arguments unchanged, an empty
  // list included.
  struct Case {
    LoginFailure how;
    bool loggedIn;
    Strings args;
    std::optional<std::string> ended;
    bool wroteHelp;
    std::string out;  // when no help is shown
  } cases[] = {
      {LoginFailure::ThroughFailedOnError, false, {"help"}, "0", true, ""},
      {LoginFailure::FailedThenExit, false, {"HELP"}, "0", true, ""},
      {LoginFailure::ThroughFailedOnError, false, {"a", "b"}, "", false, notLoggedIn},
      {LoginFailure::FailedThenExit, false, {"a", "b"}, "1", false, notLoggedIn},
      {LoginFailure::ThroughFailedOnError, true, {"a", "b"}, std::nullopt, false, ""},
      {LoginFailure::FailedThenExit, true, {}, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args) + (c.loggedIn ? " in" : " out");
    TestInvocation inv("validate", c.args);
    auto ui = inv.NewUI();
    FakePluginContext context = c.loggedIn ? FakePluginContext::LoggedIn() : FakePluginContext{};
    Strings got;
    // Only the arguments are kept; the time limits are not checked here.
    auto ended = inv.Run([&] { got = OpenCommand(inv.context(), *ui, context, c.how).args; });
    EXPECT_EQ(ended, c.ended) << label;
    EXPECT_EQ(inv.out.str(), c.wroteHelp ? inv.Help() : c.out) << label;
    if (!ended) {
      EXPECT_EQ(got, c.args) << label;
    }
  }
}

TEST(ExitTest, CarriesTheCode) {
  TestInvocation inv("list", {});
  EXPECT_EQ(inv.Run([] { Exit(1); }), std::optional<std::string>("1"));
  // Exit(0) throws as well, so it is reported as "0" and not as the nullopt of a normal return.
  EXPECT_EQ(inv.Run([] { Exit(0); }), std::optional<std::string>("0"));
}

}  // namespace
}  // namespace plugin::utils
