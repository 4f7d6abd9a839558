/*
 * Checks argument parsing, flag help lines and the app's dispatch, help and exit behavior. The
 * parsing tests feed tables of argument lists to ParseCommandArgs with one sample command. The app
 * tests go through AppHarness, which points both writers at string streams, records what the
 * action receives and replaces Exit with a throw, so that a run which would end the process can be
 * observed. Expected help texts are compared in full, so a change in spacing or wording shows up
 * here.
 */
#include "sdk/cli/app.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sdk::cli {
namespace {

// "android" and "a" are independent flags, not two spellings of one. The third argument of
// StringFlag is left out, so "output" defaults to empty.
Command sampleCommand() {
  Command c;
  c.Name = "gen";
  c.Usage = "gen SPEC NAME";
  c.Flags = {BoolFlag("android", "Android"), BoolFlag("a", "app"), StringFlag("output", "dir")};
  return c;
}

using Strings = std::vector<std::string>;

// Each case lists the arguments, the expected positional ones, the expected flag map and, where it
// matters, whether help was requested. Switches appear in the map as "true" or "false", while a
// help flag leaves no entry.
TEST(ParseCommandArgsTest, DashFormsValuesAndReordering) {
  struct Case {
    Strings args;
    Strings positional;
    std::map<std::string, std::string, std::less<>> set;
    bool help = false;
  } cases[] = {
      // Positional arguments before the first flag move behind the rest.
      {{"spec.json", "name", "--android", "-a"},
       {"spec.json", "name"},
       {{"android", "true"}, {"a", "true"}}},
      {{"-android", "--a", "spec"}, {"spec"}, {{"android", "true"}, {"a", "true"}}},
      {{"spec.json", "--output", "out"}, {"spec.json"}, {{"output", "out"}}},
      {{"spec.json", "-output=out", "-a"}, {"spec.json"}, {{"output", "out"}, {"a", "true"}}},
      {{"spec.json", "--output=", "-a"}, {"spec.json"}, {{"output", ""}, {"a", "true"}}},
      {{"--output", "-a"}, {}, {{"output", "-a"}}},  // a text flag takes the next argument as it is
      // A positional argument between flags ends the reading of flags.
      {{"spec.json", "--output", "out", "name", "-a"},
       {"name", "-a", "spec.json"},
       {{"output", "out"}}},
      {{"spec", "-a", "other", "--android"}, {"other", "--android", "spec"}, {{"a", "true"}}},
      {{"-a=false", "x"}, {"x"}, {{"a", "false"}}},
      {{"--", "-a"}, {"-a"}, {}},
      {{"-", "-a"}, {"-"}, {{"a", "true"}}},
      {{}, {}, {}},
      {{"x", "--help"}, {"x"}, {}, true},
      {{"-h"}, {}, {}, true},
  };
  for (const auto& c : cases) {
    auto got = ParseCommandArgs(sampleCommand(), c.args);
    std::string label = ::testing::PrintToString(c.args);
    // Stops the test on a failed parse, since the lines below dereference the result.
    ASSERT_TRUE(got.ok()) << label << ": " << got.error().Message();
    EXPECT_EQ(got->positional, c.positional) << label;
    EXPECT_EQ(got->set, c.set) << label;
    EXPECT_EQ(got->helpRequested, c.help) << label;
  }
}

// Messages show the flag with a single dash however it was typed, and without its "=value" part:
// "--bogus" is reported as "-bogus" and "-x=1" as "-x". Only the syntax errors quote the argument
// unchanged.
TEST(ParseCommandArgsTest, Errors) {
  struct Case {
    Strings args;
    std::string message;
  } cases[] = {
      {{"spec", "--bogus"}, "flag provided but not defined: -bogus"},
      {{"-x=1"}, "flag provided but not defined: -x"},
      {{"-a", "--output"}, "flag needs an argument: -output"},
      {{"-a=maybe"}, "invalid boolean value \"maybe\" for -a"},
      {{"---a"}, "bad flag syntax: ---a"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    auto got = ParseCommandArgs(sampleCommand(), c.args);
    ASSERT_FALSE(got.ok()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

TEST(FlagHelpLineTest, OneLineForms) {
  EXPECT_EQ(FlagHelpLine(BoolFlag("android", "When present")), "--android\tWhen present");
  EXPECT_EQ(FlagHelpLine(BoolFlag("a", "Location")), "-a\tLocation");
  EXPECT_EQ(FlagHelpLine(StringFlag("output", "dir")), "--output value\tdir");
  EXPECT_EQ(FlagHelpLine(BoolFlag("go", " ")), "--go\t ");
  // One flag whose name holds a list: each entry gets dashes according to its own length.
  EXPECT_EQ(FlagHelpLine(BoolFlag("help, h", "show help")), "--help, -h\tshow help");
}

// Runs an app whose output is captured and whose exits stop the run.
struct AppHarness {
  // Thrown in place of ending the process, and caught in run.
  struct Exited {
    int code;
  };
  std::ostringstream out, err;
  App app;
  std::vector<Strings> calls;  // positional arguments the action received
  std::vector<std::string> outputs;

  AppHarness() {
    app.Name = "nimbra vantle";
    app.Version = "0.1.3";
    app.Writer = &out;
    app.ErrWriter = &err;
    // Throwing keeps the code after Exit from running, much as a real exit would.
    app.Exit = [](int code) { throw Exited{code}; };
    app.CommandHelpTemplate =
        "[{{.Name}}|{{.Usage}}{{with .Flags}}|{{range .}}{{.}};{{end}}{{end}}]\n";
    Command c = sampleCommand();
    // The lambda captures the harness address, so a harness must not be copied or moved once
    // built; the copy would record into the original.
    c.action = [this](Context& ctx) {
      calls.push_back(ctx.Args());
      outputs.push_back(ctx.String("output"));
      EXPECT_EQ(ctx.CommandName(), "gen");
    };
    app.Commands.push_back(c);
  }

  /// The exit code the parser asked for, or -1 when it returned.
  int run(Strings args) {
    // Run skips element 0 as the program name, so a placeholder is put in front of the arguments
    // under test.
    args.insert(args.begin(), "vantle");
    try {
      (void)app.Run(args);
    } catch (const Exited& e) {
      return e.code;
    }
    return -1;
  }
};

// Follows the short template set in AppHarness. The closing "--help, -h" entry is not one of the
// sample command's flags; commandRecord adds it.
const char* const kGenHelp =
    "[gen|gen SPEC NAME|--android\tAndroid;-a\tapp;--output value\tdir;--help, -h\tshow help;]\n";

TEST(AppTest, DispatchesToTheCommandAction) {
  AppHarness h;
  EXPECT_EQ(h.run({"gen", "spec", "-a", "--output", "dir"}), -1);
  // Must hold before calls[0] is read, hence ASSERT and not EXPECT.
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0], (Strings{"spec"}));
  EXPECT_EQ(h.outputs[0], "dir");
  EXPECT_EQ(h.out.str(), "");

  EXPECT_EQ(h.run({"gen", "x"}), -1);
  // calls and outputs grow across runs of one harness, so the second run is at index 1.
  EXPECT_EQ(h.outputs[1], "");  // the empty default of a text flag
}

TEST(AppTest, HelpCommandAndHelpFlagShowTheCommandHelp) {
  // Three routes to the same text. In the last one "-h" follows a positional argument and is still
  // seen, because the command level moves "x" behind it.
  for (Strings args :
       {Strings{"help", "gen"}, Strings{"gen", "--help"}, Strings{"gen", "x", "-h"}}) {
    // A new harness for each case, so that output from the previous one does not add up in the
    // stream.
    AppHarness h;
    EXPECT_EQ(h.run(args), -1);
    EXPECT_EQ(h.out.str(), kGenHelp) << ::testing::PrintToString(args);
    EXPECT_TRUE(h.calls.empty());
  }
}

// The error comes first and the command's help after it, both on the normal writer, and the action
// is not called.
TEST(AppTest, UnknownFlagShowsIncorrectUsageAndHelpWithoutRunning) {
  AppHarness h;
  EXPECT_EQ(h.run({"gen", "spec", "--bogus"}), -1);  // no exit: the result is the error
  EXPECT_EQ(h.out.str(),
            std::string("Incorrect Usage: flag provided but not defined: -bogus\n\n") + kGenHelp);
  EXPECT_TRUE(h.calls.empty());
}

// Plain dispatch and the help command end in the same message and code. Arguments after the
// unknown name play no part.
TEST(AppTest, UnknownCommandOrHelpTopicExitsWithThree) {
  for (Strings args :
       {Strings{"bogus"}, Strings{"SendMetadata", "x"}, Strings{"help", "bogus", "x"}}) {
    AppHarness h;
    EXPECT_EQ(h.run(args), 3) << ::testing::PrintToString(args);
    std::string topic = args[0] == "help" ? args[1] : args[0];
    EXPECT_EQ(h.err.str(), "No help topic for '" + topic + "'\n");
    EXPECT_EQ(h.out.str(), "");
  }
}

TEST(AppTest, GeneralHelp) {
  // The harness sets no Usage, so the name stands without a " - " suffix. Names are padded to the
  // width of "help" plus two spaces.
  const std::string general =
      "NAME:\n   nimbra vantle\n\n"
      "USAGE:\n   nimbra vantle COMMAND [OPTIONS] [ARGUMENTS...]\n\n"
      "VERSION:\n   0.1.3\n\n"
      "COMMANDS:\n"
      "   gen   gen SPEC NAME\n"
      "   help  Shows a list of commands or help for one command\n\n"
      "GLOBAL OPTIONS:\n   --help, -h     show help\n   --version, -v  print the version\n";
  // In the last case the flag comes before the command name, so it belongs to the app and gen's
  // own help is not shown.
  for (Strings args : {Strings{}, Strings{"help"}, Strings{"--help"}, Strings{"-h", "gen"}}) {
    AppHarness h;
    EXPECT_EQ(h.run(args), -1);
    EXPECT_EQ(h.out.str(), general) << ::testing::PrintToString(args);
  }
  AppHarness h;
  EXPECT_EQ(h.run({"--version"}), -1);
  EXPECT_EQ(h.out.str(), "nimbra vantle version 0.1.3\n");
}

// Builds the Context directly, without Run. It points to app and c, so both are declared before it
// and outlive it.
TEST(AppTest, ContextReadsFlags) {
  App app;
  Command c = sampleCommand();
  // A default that is not empty makes it possible to tell a fallback to the default from a missing
  // flag.
  c.Flags.push_back(StringFlag("level", "", "3"));
  auto parsed = ParseCommandArgs(c, {"x", "-a", "-android=false", "--output=o"});
  ASSERT_TRUE(parsed.ok());
  Context ctx(app, c, *parsed);
  EXPECT_TRUE(ctx.Bool("a"));
  EXPECT_FALSE(ctx.Bool("android"));
  // Given as false still counts as given, while "level" below has a value only through its
  // default.
  EXPECT_TRUE(ctx.IsSet("android"));
  EXPECT_FALSE(ctx.IsSet("level"));
  EXPECT_EQ(ctx.String("output"), "o");
  EXPECT_EQ(ctx.String("level"), "3");
  EXPECT_EQ(ctx.NArg(), 1u);
}

}  // namespace
}  // namespace sdk::cli
