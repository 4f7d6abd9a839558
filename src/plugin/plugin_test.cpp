/*
 * Checks how a text or an exception becomes an exit code and output, how the development console
 * is recognised, and what the app and the metadata take from the command table. Both DecideExit
 * overloads are called directly, so no test ends the process. The tests that read the command
 * table first fix the locale, then switch colours off, then call InitCommands, so the texts they
 * compare are built under known settings.
 */
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "plugin/commands/definitions.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/command_support.h"
#include "sdk/plugin/panic.h"
#include "sdk/plugin/plugin_context_fake.h"
#include "sdk/terminal/color.h"

namespace plugin {
namespace {

// Returns what body throws as a pointer that keeps the exception alive after the handler ends, or
// null if body returns normally.
template <class Body>
std::exception_ptr capture(Body body) {
  try {
    body();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(DecideExitTest, IntegersAreExitCodesEverythingElseIsPrinted) {
  // The rows mark the edges of the integer rule: "007" is read in base 10 as 7, -1 keeps its low
  // eight bits as 255, and " 2" is text because the digit check refuses the space that strtoll
  // alone would skip. The twenty nines pass the digit check but overflow 64 bits.
  struct Case {
    std::string text;
    int code;
    std::string output;
  } cases[] = {
      {"2", 2, ""},
      {"0", 0, ""},
      {"1", 1, ""},
      {"+3", 3, ""},
      {"-1", 255, ""},
      {"007", 7, ""},
      {"2a", 1, "2a"},
      {" 2", 1, " 2"},
      {"", 1, ""},
      {"-", 1, "-"},
      {"99999999999999999999", 1, "99999999999999999999"},
      {"Configuration error: bad", 1, "Configuration error: bad"},
  };
  for (const auto& c : cases) {
    auto d = DecideExit(c.text);
    EXPECT_EQ(d.code, c.code) << c.text;
    EXPECT_EQ(d.output, c.output) << c.text;
  }
}

// The exception that ends a command, as the recovery step turns it into the
// exit code and the text it writes.
TEST(DecideExitTest, ExceptionInFlight) {
  // The rows cover both routes to a code: Exit and RaiseExit carry a number, while RaisePanic("3")
  // carries only text that is then read as an integer. An empty panic text is no number, so it
  // gives code 1 and prints nothing.
  struct Case {
    const char* label;
    std::exception_ptr thrown;
    int code;
    std::string output;
  } cases[] = {
      {"Exit(2)", capture([] { utils::Exit(2); }), 2, ""},
      {"Exit(0)", capture([] { utils::Exit(0); }), 0, ""},
      {"RaiseExit(-1)", capture([] { sdk::plugin::RaiseExit(-1); }), 255, ""},
      {"usage failure", capture([] { sdk::plugin::RaisePanic(""); }), 1, ""},
      {"integer text", capture([] { sdk::plugin::RaisePanic("3"); }), 3, ""},
      {"other text", capture([] { sdk::plugin::RaisePanic("Configuration error: x"); }), 1,
       "Configuration error: x"},
      {"std::exception", capture([] { throw std::runtime_error("boom"); }), 1, "boom"},
      {"anything else", capture([] { throw 42; }), 1, "unknown failure"},
  };
  for (const auto& c : cases) {
    // A null pointer means the body did not throw; the test must stop here, because rethrowing
    // null is undefined.
    ASSERT_TRUE(c.thrown) << c.label;
    ExitDecision d = DecideExit(c.thrown);
    EXPECT_EQ(d.code, c.code) << c.label;
    EXPECT_EQ(d.output, c.output) << c.label;
  }
}

TEST(IsDevConsoleTest, OrganisationInAnyCaseAndLowerCaseMarker) {
  // Each negative row breaks one condition: a capital in the marker, no marker, a longer
  // organisation name, an empty one.
  struct Case {
    const char* org;
    const char* endpoint;
    bool dev;
  } cases[] = {
      {"QOR_SAND", "https://api.stage1.example", true},
      {"qor_sand", "https://api.stage1.example", true},
      {"QoR_SaNd", "https://stage1", true},
      {"QOR_SAND", "https://api.Stage1.example", false},
      {"QOR_SAND", "https://api.example", false},
      {"QOR_SAND2", "https://api.stage1.example", false},
      {"", "stage1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDevConsole(c.org, c.endpoint), c.dev) << c.org << " " << c.endpoint;
}

TEST(GetPluginAppDefinitionTest, NameVersionAndCommands) {
  i18n::InitWithLocaleForTesting("en_US");
  sdk::terminal::SetColorsEnabledForTesting(false);
  commands::InitCommands();
  sdk::plugin::FakePluginContext context;
  // Three different numbers, so that swapped version parts would show.
  auto app = GetPluginAppDefinition("vantle", context, 0, 1, 3);
  EXPECT_EQ(app.Name, "nimbra vantle");
  EXPECT_EQ(app.Version, "0.1.3");
  EXPECT_EQ(app.CommandHelpTemplate, commands::CommandHelpTemplate);
  // Has to stop the test on a mismatch, since the loop indexes both tables up to 2.
  ASSERT_EQ(app.Commands.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& got = app.Commands[i];
    const auto& def = commands::CliCommands[i];
    EXPECT_EQ(got.Name, def.Name);
    EXPECT_EQ(got.Usage, def.Usage);
    EXPECT_EQ(got.UsageText, def.UsageText);
    EXPECT_EQ(got.Description, def.Description);
    EXPECT_EQ(got.Flags.size(), def.Flags.size());
    EXPECT_EQ(got.Category, "");
    // A set action shows that the definition's name was found in the builder's map.
    EXPECT_TRUE(static_cast<bool>(got.action));
  }
}

TEST(GeneratorPluginTest, Metadata) {
  i18n::InitWithLocaleForTesting("en_US");
  sdk::terminal::SetColorsEnabledForTesting(false);
  commands::InitCommands();
  auto m = GeneratorPlugin().GetMetadata();
  EXPECT_EQ(m.Name, "vantle");
  EXPECT_EQ(m.Version.String(), "0.1.3");
  EXPECT_EQ(m.MinCliVersion.String(), "0.4.2");
  ASSERT_EQ(m.Namespaces.size(), 1u);
  EXPECT_EQ(m.Namespaces[0].Name, "sdk");
  EXPECT_EQ(m.Namespaces[0].Description, commands::Namespace.Description);
  ASSERT_EQ(m.Commands.size(), 3u);
  // The index relies on list being the third command in the table.
  EXPECT_EQ(m.Commands[2].FullName(), "sdk list");
}

}  // namespace
}  // namespace plugin
