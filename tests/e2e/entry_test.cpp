// The built program against the host protocol: metadata, help, usage errors,
// login checks and configuration failures, seen as stdout, stderr and exit code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace e2e {
namespace {

// A JSON fragment without brackets or a trailing comma, placed inside the Flags arrays of generate
// and validate. It must stay defined above kMetadata, which reads it during static initialization.
const std::string kLocationFlags =
    R"({"Name":"a","Description":"Location Flag: use this flag when you want to use an App in your Space as the source of an Open Api Spec","HasValue":false},)"
    R"({"Name":"f","Description":"Location Flag: use this flag when you want to use a file on your local system as the Open Api Spec","HasValue":false},)"
    R"({"Name":"l","Description":"Location Flag: use this flag when your Open Api Spec is hosted locally, include port number","HasValue":false},)"
    R"({"Name":"r","Description":"Location Flag: use this flag when your Open Api Spec is hosted at a URL not on your computer","HasValue":false})";

// In these raw strings \n and \t are JSON escapes, a backslash and a letter, exactly as the
// program must print them. The version numbers also appear as 0.1.3 in the general help, so both
// change together.
const std::string kMetadata =
    R"({"Name":"vantle","Version":{"Major":0,"Minor":1,"Build":3},"MinCliVersion":{"Major":0,"Minor":4,"Build":2},)"
    R"("Namespaces":[{"Name":"sdk","Description":"A Nimbra command line plugin to Generate an SDK from an OpenAPI\n\t\t\t\t specification document or to validate an OpenAPI spec"}],)"
    R"("Commands":[)"
    R"({"Namespace":"sdk","Name":"generate","Alias":"","Description":"Generates a mobile SDK from a given OpenAPI specification or Cloud\n\t Foundry application in the current space",)"
    R"("Usage":"nimbra sdk generate OPENAPI_DOC_LOCATION|APP_NAME GENERATED_SDK_NAME --LOCATION --PLATFORM --unzip --output","Flags":[)"
    R"({"Name":"android","Description":"When present, generates an SDK for the Android platform","HasValue":false},)"
    R"({"Name":"ios","Description":"When present, generates an SDK for the iOS / Swift platform","HasValue":false},)"
    R"({"Name":"swift","Description":"When present, generates an SDK for the Swift Server platform","HasValue":false},)"
    R"({"Name":"js","Description":"When present, generates a Javascript SDK","HasValue":false},)"
    R"({"Name":"go","Description":" ","HasValue":false},)"
    R"({"Name":"unzip","Description":"When present, unzips the sdk in the current directory or in\n\tthe directory specified by '--output' flag. Overwrites any\n\tfile with GENERATED_SDK_NAME","HasValue":false},)"
    R"({"Name":"output","Description":"When present, defines the directory where the SDK file will\n\tbe saved. Overwrites any file with GENERATED_SDK_NAME","HasValue":true},)" +
    kLocationFlags +
    R"(]},)"
    R"({"Namespace":"sdk","Name":"validate","Alias":"","Description":"Determines if an OpenAPI specification is valid for SDK generation",)"
    R"("Usage":"nimbra sdk validate OPENAPI_DOC_LOCATION | APP_NAME","Flags":[)" +
    kLocationFlags +
    R"(]},)"
    R"({"Namespace":"sdk","Name":"list","Alias":"","Description":"Lists apps in current space or in the space provided and\n\t validates the app's OpenAPI documentation located using\n\t the environment variable `OPENAPI_SPEC`",)"
    R"("Usage":"nimbra sdk list SPACE","Flags":[{"Name":"url","Description":"When present, displays the OpenAPI url for each app present","HasValue":false}]}]})";

// These are ordinary literals, so \n and \t are real line breaks and tabs here. The option texts
// repeat those in kMetadata and have to be kept in step. The description of --go is a single
// space, hence the space after its tab.
const std::string kGenerateHelp =
    "NAME:\n"
    "   generate - Generates a mobile SDK from a given OpenAPI specification or Cloud\n"
    "\t Foundry application in the current space\n\n\n"
    "USAGE:\n"
    "   nimbra sdk generate OPENAPI_DOC_LOCATION|APP_NAME GENERATED_SDK_NAME --LOCATION --PLATFORM "
    "--unzip --output\n\n"
    "\t\tOPENAPI_DOC_LOCATION  - is a raw OpenAPI specification.\n"
    "\t\t\t\t\tCan be a URL hosting a spec or local file path (absolute or prefixed with current "
    "directory './')\n"
    "\t\t\t\t\tCan be either json or yaml.\n"
    "\t\tAPP_NAME\t\t- is the name of an app running in your current space\n"
    "\t\t\t\t\thosting OpenAPI specification.\n"
    "\t\tGENERATED_SDK_NAME\t  - is the name of the generated SDK\n\n\n"
    "OPTIONS:\n"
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
    "of "
    "an Open Api Spec\n"
    "   -f\tLocation Flag: use this flag when you want to use a file on your local system as the "
    "Open Api Spec\n"
    "   -l\tLocation Flag: use this flag when your Open Api Spec is hosted locally, include port "
    "number\n"
    "   -r\tLocation Flag: use this flag when your Open Api Spec is hosted at a URL not on your "
    "computer\n"
    "   --help, -h\tshow help\n"
    "   \n";

// Just the start of the validate help; tests use it to match a prefix of the output.
const std::string kValidateHelpStart =
    "NAME:\n   validate - Determines if an OpenAPI specification is valid for SDK generation\n";

// The form without colour, which applies because Home sets NIMBRA_COLOR to false. The trailing
// blank line is part of the expected text.
const std::string kNotLoggedIn = "FAILED\nNot logged in. Use 'nimbra login' to log in.\n\n";

// The document is compared as text, not as parsed JSON, so key order, spacing and the absence of a
// final newline all count. No session is written, so metadata must be available without a login.
TEST(EntryE2ETest, SendMetadataWritesTheExactDocument) {
  Home home;
  auto r = home.Run({"SendMetadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kMetadata);
  EXPECT_EQ(r.err, "");
  // The start-up leaves the configuration directory and its tmp directory.
  EXPECT_TRUE(Exists(home.ConfigDir() + "/tmp"));
}

// Covers two kinds of damage: configuration files with broken JSON, and a configuration directory
// that cannot exist. Each block has its own Home, so the first setup cannot affect the second.
TEST(EntryE2ETest, SendMetadataIgnoresUnreadableConfiguration) {
  {
    Home home;
    home.WriteHostConfig("{not json");
    home.WriteCFConfig("{\"ConfigVersion\": ");
    auto r = home.Run({"SendMetadata"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kMetadata);
  }
  {
    Home home;
    // The scratch root already exists, so this puts a plain file at the path where the program
    // expects its directory.
    WriteFile(home.ConfigDir(), "a file where the directory should be");
    auto r = home.Run({"SendMetadata"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kMetadata);
  }
}

// SendMetadata followed by another argument is not a metadata request but an unknown command.
// These errors go to stderr and leave stdout empty, unlike the login and usage failures tested
// below.
TEST(EntryE2ETest, UnknownCommandsExitWithThree) {
  Home home;
  for (const auto& args :
       {std::vector<std::string>{"SendMetadata", "x"}, std::vector<std::string>{"bogus", "--flag"},
        std::vector<std::string>{"help", "bogus"}}) {
    auto r = home.Run(args);
    // The message names the word that was looked up: "bogus" for both {"bogus", "--flag"} and
    // {"help", "bogus"}.
    std::string topic = args[0] == "help" ? args[1] : args[0];
    EXPECT_EQ(r.exitCode, 3) << topic;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No help topic for '" + topic + "'\n");
  }
}

// The usage texts in the command list are the same as the Usage values in kMetadata.
TEST(EntryE2ETest, NoArgumentsShowTheGeneralHelp) {
  Home home;
  auto r = home.Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "NAME:\n   nimbra vantle\n\n"
            "USAGE:\n   nimbra vantle COMMAND [OPTIONS] [ARGUMENTS...]\n\n"
            "VERSION:\n   0.1.3\n\n"
            "COMMANDS:\n"
            "   generate  nimbra sdk generate OPENAPI_DOC_LOCATION|APP_NAME GENERATED_SDK_NAME "
            "--LOCATION --PLATFORM --unzip --output\n"
            "   validate  nimbra sdk validate OPENAPI_DOC_LOCATION | APP_NAME\n"
            "   list      nimbra sdk list SPACE\n"
            "   help      Shows a list of commands or help for one command\n\n"
            "GLOBAL OPTIONS:\n   --help, -h     show help\n   --version, -v  print the version\n");
  EXPECT_EQ(r.err, "");
}

// The spelling HELP shows that case does not matter, and the last case that -h works after another
// argument. The Home has no session, so help must come before the login check.
TEST(EntryE2ETest, CommandHelpThroughTheHelpWordCommandAndFlag) {
  Home home;
  for (const auto& args :
       {std::vector<std::string>{"generate", "help"}, std::vector<std::string>{"generate", "HELP"},
        std::vector<std::string>{"help", "generate"},
        std::vector<std::string>{"generate", "--help"},
        std::vector<std::string>{"generate", "spec.json", "-h"}}) {
    auto r = home.Run(args);
    // Each argument list has at least two entries, so args[1] can label the failing case.
    EXPECT_EQ(r.exitCode, 0) << args[1];
    EXPECT_EQ(r.out, kGenerateHelp) << args[1];
  }
}

// No session is written, so the flag error must be reported before the login check. It exits with
// 0, while the missing location flag in UsageFailureWhenLoggedIn exits with 1.
TEST(EntryE2ETest, UnknownFlagIsIncorrectUsageWithExitZero) {
  Home home;
  auto r = home.Run({"validate", "spec.json", "--bogus"});
  EXPECT_EQ(r.exitCode, 0);
  // rfind with position 0 can match at the very start alone, so a result of 0 means "starts with".
  // The flag is typed with two dashes but reported with one.
  ASSERT_EQ(
      r.out.rfind("Incorrect Usage: flag provided but not defined: -bogus\n\n" + kValidateHelpStart,
                  0),
      0u)
      << r.out;
  // These closing lines show that the help was printed through to its options, not just its
  // heading.
  EXPECT_NE(r.out.find("   --help, -h\tshow help\n   \n"), std::string::npos);
}

// The validate case lacks a location flag and still gets the login message, so login is checked
// before usage.
TEST(EntryE2ETest, NotLoggedInFailsWithExitOne) {
  Home home;
  for (const auto& args :
       {std::vector<std::string>{"generate", "spec.json", "-f", "--go"},
        std::vector<std::string>{"validate", "a", "b"}, std::vector<std::string>{"list"}}) {
    auto r = home.Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.out, kNotLoggedIn) << args[0];
  }
}

TEST(EntryE2ETest, ColouredFailure) {
  Home home;
  // Overrides the value set by the Home constructor, for this Home alone.
  home.env["NIMBRA_COLOR"] = "true";
  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  // The escape sequences select bold red and bold yellow, and \33[0m resets them. The quotes
  // around the command stay uncoloured; without the sequences the text equals kNotLoggedIn.
  EXPECT_EQ(
      r.out,
      "\33[1;31mFAILED\33[0m\nNot logged in. Use '\33[1;33mnimbra login\33[0m' to log in.\n\n");
}

// The CF file holds a complete session with org and space, and just the IAM token is empty. The
// program must then ask for a target instead of reporting that nobody is logged in.
TEST(EntryE2ETest, LoggedInWithoutIAMTokenIsAskedToTarget) {
  Home home;
  home.WriteLoggedInSession("http://127.0.0.1:9", "org", "");
  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "FAILED\nYou must target an organization and a space. Use 'nb target -s SPACE'\n\n");
}

// The session is needed to get past the login check; without it the output would be kNotLoggedIn.
TEST(EntryE2ETest, UsageFailureWhenLoggedIn) {
  Home home;
  home.WriteLoggedInSession();
  auto r = home.Run({"validate", "spec.json"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.out.rfind("FAILED\nIncorrect Usage.\n\n"
                        "You must provide a LOCATION FLAG, '-a' '-f' '-l' or '-r'\n" +
                            kValidateHelpStart,
                        0),
            0u)
      << r.out;
}

// The command fails for lack of a login, yet both files must have been written with their defaults
// by then.
TEST(EntryE2ETest, FirstRunCreatesBothConfigurationFiles) {
  Home home;
  auto r = home.Run({"validate", "spec.json", "-f"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kNotLoggedIn);

  // ordered_json keeps the keys as they stand in the file; the plain json type would sort them and
  // hide a wrong order.
  auto host = nlohmann::ordered_json::parse(ReadFile(home.HostConfigPath()));
  std::vector<std::string> keys;
  for (const auto& item : host.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Region", "IAMToken", "IAMRefreshToken", "Account",
                                            "PluginRepos", "Locale", "Trace", "ColorEnabled",
                                            "HTTPTimeout", "CLIInfoEndpoint",
                                            "CheckCLIVersionDisabled", "UsageStatsDisabled"}));
  // An ASSERT, because the next line reads entry 0 and makes no sense on an empty list.
  ASSERT_EQ(host["PluginRepos"].size(), 1u);
  EXPECT_EQ(host["PluginRepos"][0]["Name"], "Nimbra");
  EXPECT_EQ(host["IAMToken"], "");
  EXPECT_EQ(host["HTTPTimeout"], 0);

  // Key order is not checked for this file, so the plain json type is enough.
  auto cf = nlohmann::json::parse(ReadFile(home.CFConfigPath()));
  EXPECT_EQ(cf["ConfigVersion"], 3);
  EXPECT_EQ(cf["UAAOAuthClient"], "cf");
  EXPECT_EQ(cf["AccessToken"], "");
  ASSERT_EQ(cf["PluginRepos"].size(), 1u);
  EXPECT_EQ(cf["PluginRepos"][0]["Name"], "CF-Community");
}

// The files describe a full session in both places, so the version number alone makes the program
// treat it as logged out.
TEST(EntryE2ETest, VersionTwoSessionReadsAsLoggedOut) {
  Home home;
  // The last argument replaces the default ConfigVersion of 3.
  home.WriteCFConfig(CFConfigJSON("http://127.0.0.1:9", "bearer a.b.c", "o", "org", "s", "dev", 2));
  home.WriteHostConfig(HostConfigJSON("Bearer iam"));
  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kNotLoggedIn);
}

TEST(EntryE2ETest, InvalidHostConfigurationEndsWithConfigurationError) {
  Home home;
  home.WriteLoggedInSession();
  // Overwrites the valid host file with cut-off JSON. The CF file stays valid, so the error must
  // come from the host file.
  home.WriteHostConfig("{\"IAMToken\": ");
  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("Configuration error: ", 0), 0u) << r.out;
  // Some reason must follow the prefix, but its wording is left open.
  EXPECT_GT(r.out.size(), std::string("Configuration error: ").size());
  // Unlike the FAILED messages, this one ends without a line break.
  EXPECT_NE(r.out.back(), '\n');
}

// SendMetadata succeeds with this same obstacle in place; list needs the configuration and must
// stop.
TEST(EntryE2ETest, UnusableConfigurationDirectoryEndsWithConfigurationError) {
  Home home;
  // Permission bits do not stop root, a file in place of the directory does.
  WriteFile(home.ConfigDir(), "not a directory");
  auto r = home.Run({"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("Configuration error: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.back(), '\n');
}

// The banner depends on both the org and the target. The second row differs from the first in
// letter case alone and gets no banner; the third keeps the target and changes the org.
TEST(EntryE2ETest, DevelopmentConsoleBanner) {
  struct Case {
    const char* org;
    const char* target;
    bool banner;
  } cases[] = {
      {"qor_Sand", "http://127.0.0.1:9/stage1", true},
      {"QOR_SAND", "http://127.0.0.1:9/Stage1", false},
      {"other", "http://127.0.0.1:9/stage1", false},
  };
  for (const auto& c : cases) {
    Home home;
    // The access token is empty, so each run also ends with the login failure, and the banner has
    // to come before it.
    home.WriteCFConfig(CFConfigJSON(c.target, "", "o", c.org, "", ""));
    auto r = home.Run({"list"});
    EXPECT_EQ(r.exitCode, 1);
    // Org and target are printed on failure to identify the case.
    EXPECT_EQ(r.out, (c.banner ? "Using Dev Console\n" : "") + kNotLoggedIn) << c.org << c.target;
  }
}

}  // namespace
}  // namespace e2e
