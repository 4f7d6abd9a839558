/*
 * Checks the built definitions from three sides: the help text a user sees, the records handed to
 * the host, and the precedence among flags that are set together. Each test first calls build,
 * which reruns InitCommands under a chosen colour setting, and then reads the globals it filled.
 * Help is compared byte for byte, so a change to a catalogue text, to the template's spacing or to
 * the order of flags shows up here.
 */
#include "plugin/commands/definitions.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plugin/i18n/i18n.h"
#include "plugin/plugin.h"
#include "sdk/plugin/plugin_context_fake.h"
#include "sdk/terminal/color.h"

namespace plugin::commands {
namespace {

// The definitions are rebuilt under the colour decision each test needs, and
// left as colour-off definitions for the tests that follow.
class DefinitionsTest : public ::testing::Test {
 protected:
  // The order matters: InitCommands translates the texts and colours the headers as it runs, so
  // both the locale and the colour decision must be in place before it. Changing either one
  // afterwards would leave the old strings in the definitions.
  void build(bool colors) {
    i18n::InitWithLocaleForTesting("en_US");
    sdk::terminal::SetColorsEnabledForTesting(colors);
    InitCommands();
  }
  // The definitions are globals that outlive the fixture, so a test that built them with colour
  // would otherwise pass its escape codes on to the next one.
  void TearDown() override { build(false); }

  // Renders one command's help through a complete app and captures it in a local stream instead of
  // the terminal. An empty optional from ShowCommandHelp means success; on an error the
  // expectation fails, but whatever was written is still returned for comparison.
  std::string help(const std::string& name) {
    sdk::plugin::FakePluginContext context;
    sdk::cli::App app = GetPluginAppDefinition("vantle", context, 0, 1, 3);
    std::ostringstream out;
    app.Writer = &out;
    EXPECT_FALSE(app.ShowCommandHelp(name).has_value());
    return out.str();
  }
};

// The part between the NAME and USAGE headers, shared by both colour cases because only headers
// are coloured. The three newlines at its end come from the template: one closes the description
// line, and two follow the empty alias block.
const char* const kListHelpBody =
    "   list - Lists apps in current space or in the space provided and\n"
    "\t validates the app's OpenAPI documentation located using\n"
    "\t the environment variable `OPENAPI_SPEC`\n\n\n";

TEST_F(DefinitionsTest, ListHelpWithColourOffAndOn) {
  const std::string usage =
      "\n   nimbra sdk list SPACE\n\n"
      "\t SPACE - defines another space within the current organization\n"
      "\t\t\t\t\t\tin which to search for apps\n\n\n";
  // The --help line is not among the flags getListCommand passes, yet it is printed after them.
  // The last line holds three spaces because the template writes an indent after every option,
  // including the final one.
  const std::string options =
      "\n   --url\tWhen present, displays the OpenAPI url for each app present\n"
      "   --help, -h\tshow help\n   \n";

  build(false);
  EXPECT_EQ(help("list"),
            std::string("NAME:\n") + kListHelpBody + "USAGE:" + usage + "OPTIONS:" + options);
  build(true);
  // With colour on, the 34 given to ColorizeBold appears in the opening sequence, and a reset
  // follows the header text before the newline.
  EXPECT_EQ(help("list"), std::string("\33[1;34mNAME:\33[0m\n") + kListHelpBody +
                              "\33[1;34mUSAGE:\33[0m" + usage + "\33[1;34mOPTIONS:\33[0m" +
                              options);
}

// The location switches print with a single dash as their names are one letter long, and they keep
// the a, f, l, r order of the location table.
TEST_F(DefinitionsTest, ValidateHelp) {
  build(false);
  EXPECT_EQ(
      help("validate"),
      "NAME:\n"
      "   validate - Determines if an OpenAPI specification is valid for SDK generation\n\n\n"
      "USAGE:\n"
      "   nimbra sdk validate OPENAPI_DOC_LOCATION | APP_NAME\n\n"
      "\t OPENAPI_DOC_LOCATION - is a raw OpenAPI specification (URL to spec or local file; "
      "json or yaml)\n"
      "\t APP_NAME  \t- is the name of an app running in your current space hosting\n"
      "\t\t\tOpenAPI spec\n\n\n"
      "OPTIONS:\n"
      "   -a\tLocation Flag: use this flag when you want to use an App in your Space as the "
      "source of an Open Api Spec\n"
      "   -f\tLocation Flag: use this flag when you want to use a file on your local system as "
      "the Open Api Spec\n"
      "   -l\tLocation Flag: use this flag when your Open Api Spec is hosted locally, include "
      "port number\n"
      "   -r\tLocation Flag: use this flag when your Open Api Spec is hosted at a URL not on "
      "your computer\n"
      "   --help, -h\tshow help\n"
      "   \n");
}

// Covers what the other two commands lack: platform switches listed ahead of the location ones,
// "--output value" for the only flag that takes an argument, and the blank description of --go,
// which leaves a tab and one space.
TEST_F(DefinitionsTest, GenerateHelpWithColourOn) {
  build(true);
  EXPECT_EQ(
      help("generate"),
      "\33[1;34mNAME:\33[0m\n"
      "   generate - Generates a mobile SDK from a given OpenAPI specification or Cloud\n"
      "\t Foundry application in the current space\n\n\n"
      "\33[1;34mUSAGE:\33[0m\n"
      "   nimbra sdk generate OPENAPI_DOC_LOCATION|APP_NAME GENERATED_SDK_NAME --LOCATION "
      "--PLATFORM --unzip --output\n\n"
      "\t\tOPENAPI_DOC_LOCATION  - is a raw OpenAPI specification.\n"
      "\t\t\t\t\tCan be a URL hosting a spec or local file path (absolute or prefixed with current "
      "directory './')\n"
      "\t\t\t\t\tCan be either json or yaml.\n"
      "\t\tAPP_NAME\t\t- is the name of an app running in your current space\n"
      "\t\t\t\t\thosting OpenAPI specification.\n"
      "\t\tGENERATED_SDK_NAME\t  - is the name of the generated SDK\n\n\n"
      "\33[1;34mOPTIONS:\33[0m\n"
      "   --android\tWhen present, generates an SDK for the Android platform\n"
      "   --ios\tWhen present, generates an SDK for the iOS / Swift platform\n"
      "   --swift\tWhen present, generates an SDK for the Swift Server platform\n"
      "   --js\tWhen present, generates a Javascript SDK\n"
      "   --go\t \n"
      "   --unzip\tWhen present, unzips the sdk in the current directory or in\n"
      "\tthe directory specified by '--output' flag. Overwrites any\n"
      "\tfile with GENERATED_SDK_NAME\n"
      "   --output value\tWhen present, defines the directory where the SDK file will\n"
      "\tbe saved. Overwrites any file with GENERATED_SDK_NAME\n"
      "   -a\tLocation Flag: use this flag when you want to use an App in your Space as the source "
      "of an Open Api Spec\n"
      "   -f\tLocation Flag: use this flag when you want to use a file on your local system as the "
      "Open Api Spec\n"
      "   -l\tLocation Flag: use this flag when your Open Api Spec is hosted locally, include port "
      "number\n"
      "   -r\tLocation Flag: use this flag when your Open Api Spec is hosted at a URL not on your "
      "computer\n"
      "   --help, -h\tshow help\n"
      "   \n");
}

TEST_F(DefinitionsTest, HostCommandRecords) {
  build(true);  // colour never reaches the metadata
  auto commands = GetPluginCommandDefinition();
  // Fatal on purpose, as the loop below indexes commands by position and would read past the end
  // of a shorter list.
  ASSERT_EQ(commands.size(), 3u);

  struct Want {
    const char* name;
    const char* usage;
    std::vector<std::string> flags;
  } want[] = {
      {"generate",
       "nimbra sdk generate OPENAPI_DOC_LOCATION|APP_NAME GENERATED_SDK_NAME --LOCATION --PLATFORM "
       "--unzip --output",
       {"android", "ios", "swift", "js", "go", "unzip", "output", "a", "f", "l", "r"}},
      {"validate", "nimbra sdk validate OPENAPI_DOC_LOCATION | APP_NAME", {"a", "f", "l", "r"}},
      {"list", "nimbra sdk list SPACE", {"url"}},
  };
  for (size_t i = 0; i < 3; ++i) {
    const auto& c = commands[i];
    EXPECT_EQ(c.Namespace, "sdk");
    EXPECT_EQ(c.Name, want[i].name);
    // GetPluginCommandDefinition does not assign Alias, so it keeps its default.
    EXPECT_EQ(c.Alias, "");
    EXPECT_EQ(c.Usage, want[i].usage);
    std::vector<std::string> names;
    for (const auto& f : c.Flags) {
      names.push_back(f.Name);
      // Ties each property to one flag name in both directions: "output" must have a value and no
      // other flag may.
      EXPECT_EQ(f.HasValue, f.Name == "output") << f.Name;
      EXPECT_EQ(f.Description == " ", f.Name == "go") << f.Name;
    }
    // Compares the order as well as the names, so reordering the flags in a getter or in the
    // location table fails here.
    EXPECT_EQ(names, want[i].flags);
  }
  EXPECT_EQ(Namespace.Name, "sdk");
  EXPECT_EQ(
      Namespace.Description,
      "A Nimbra command line plugin to Generate an SDK from an OpenAPI\n\t\t\t\t specification "
      "document or to validate an OpenAPI spec");
}

// Each case sets flags in an order that may differ from the checking order. For example, -r -l
// yields LocalHost because l precedes r in the table, and --go --js yields "js" because js is
// checked before go. With -f=false the flag is present but not set, so -r wins.
TEST_F(DefinitionsTest, FirstSetFlagFollowsTheCheckingOrder) {
  build(false);
  struct Case {
    std::vector<std::string> args;
    std::optional<DocumentLocation> location;
    std::string platform;
  } cases[] = {
      {{"x", "-a", "-f"}, DocumentLocation::AppName, ""},
      {{"x", "-r", "-l"}, DocumentLocation::LocalHost, ""},
      {{"x", "-r", "--android", "--ios"}, DocumentLocation::RemoteURL, "ios_swift"},
      {{"x", "-f", "--go", "--js"}, DocumentLocation::File, "js"},
      {{"x", "--swift", "--go"}, std::nullopt, "server_swift"},
      {{"x", "-f=false", "-r"}, DocumentLocation::RemoteURL, ""},
  };
  // The generate command, the only one of the three that accepts both location and platform flags.
  const auto& generate = CliCommands[0];
  sdk::cli::App app;
  for (const auto& c : cases) {
    auto parsed = sdk::cli::ParseCommandArgs(generate, c.args);
    // Must hold before *parsed is used below.
    ASSERT_TRUE(parsed.ok());
    sdk::cli::Context ctx(app, generate, *parsed);
    EXPECT_EQ(FirstSetLocation(ctx, LocationFlagTable()), c.location);
    // The list in braces decides the winner; the table only supplies the key, so "ios" beats
    // "android" here although it sorts after it.
    EXPECT_EQ(FirstSetFlag(ctx, {"ios", "android", "swift", "js", "go"}, PlatformFlagTable()),
              c.platform);
  }
}

}  // namespace
}  // namespace plugin::commands
