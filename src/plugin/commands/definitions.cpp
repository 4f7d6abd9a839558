/*
 * Builds the command definitions and the help template, and resolves platform flags to their keys.
 * InitCommands fills the shared state in dependency order: the namespace, the texts and the flags
 * come first, then the commands, whose getters copy from them. GetPluginCommandDefinition later
 * converts CliCommands into the host's records, so it returns an empty list until InitCommands has
 * run. PlatformFlagTable and FirstSetFlag use none of this state.
 */
#include "plugin/commands/definitions.h"

#include "plugin/i18n/i18n.h"
#include "sdk/terminal/color.h"

namespace plugin::commands {

using i18n::T;
using sdk::cli::BoolFlag;
using sdk::cli::StringFlag;

sdk::plugin::Namespace Namespace;

sdk::cli::Flag cmdGenerateFlagPlatformAndroid;
sdk::cli::Flag cmdGenerateFlagPlatformIos;
sdk::cli::Flag cmdGenerateFlagPlatformSwiftServer;
sdk::cli::Flag cmdGenerateFlagPlatformJavascript;
sdk::cli::Flag cmdGenerateFlagPlatformGo;
sdk::cli::Flag cmdGenerateFlagUnzip;
sdk::cli::Flag cmdGenerateFlagOutput;
sdk::cli::Flag cmdListFlagURL;

std::vector<sdk::cli::Command> CliCommands;
std::string CommandHelpTemplate;

namespace {

// The command texts, translated once at start-up.
struct CommandTexts {
  std::string generateUsageText, generateDescription;
  std::string validateUsageText, validateDescription;
  std::string listUsageText, listDescription;
  std::vector<sdk::cli::Flag> locationFlags;  // the same switches for generate and validate
};
// Filled by InitCommands and read by the three getters; a getter called earlier would return a
// command with blank texts and no location switches.
CommandTexts texts;

// Fills the two slots from left to right: "nimbra %v %v SPACE" with "sdk" and "list" becomes
// "nimbra sdk list SPACE". A pattern needs both slots, since a failed find gives npos and replace
// then throws std::out_of_range. The second search starts from the beginning again, so ns must not
// contain "%v" itself.
std::string synopsis(std::string_view pattern, const std::string& ns, const std::string& name) {
  // The patterns read "nimbra %v %v ...": namespace, then command name.
  std::string out(pattern);
  out.replace(out.find("%v"), 2, ns);
  out.replace(out.find("%v"), 2, name);
  return out;
}

sdk::cli::Command definition(const std::string& ns, std::string name, std::string_view pattern,
                             std::string usageText, std::string description,
                             std::vector<sdk::cli::Flag> flags) {
  sdk::cli::Command c;
  // Has to run before name is moved into c.Name on the next line, because synopsis still reads it.
  c.Usage = synopsis(pattern, ns, name);
  c.Name = std::move(name);
  c.UsageText = std::move(usageText);
  c.Description = std::move(description);
  c.Category = ns;
  c.Flags = std::move(flags);
  return c;
}

}  // namespace

// Assigns the globals afresh instead of appending to them, so a second call after a change of
// locale or colour replaces the old definitions.
void InitCommands() {
  Namespace = sdk::plugin::Namespace{
      "sdk", T("A Nimbra command line plugin to Generate an SDK from an OpenAPI\n\t\t\t\t "
               "specification document or to validate an OpenAPI spec")};

  texts.generateUsageText = T("GenerateUsageText");
  texts.generateDescription = T("GenerateDescription");
  texts.validateUsageText = T("ValidateUsageText");
  texts.validateDescription = T("ValidateDescription");
  texts.listUsageText = T("ListUsageText");
  texts.listDescription = T("ListDescription");

  cmdGenerateFlagPlatformAndroid = BoolFlag("android", T("AndroidFlag"));
  cmdGenerateFlagPlatformIos = BoolFlag("ios", T("iOSFlag"));
  cmdGenerateFlagPlatformSwiftServer = BoolFlag("swift", T("SwiftServerFlag"));
  cmdGenerateFlagPlatformJavascript = BoolFlag("js", T("JavascriptFlag"));
  cmdGenerateFlagPlatformGo = BoolFlag("go", " ");  // the one description not in the catalogue
  cmdGenerateFlagUnzip = BoolFlag("unzip", T("UnzipFlag"));
  cmdGenerateFlagOutput = StringFlag("output", T("OutputFlag"));
  texts.locationFlags = LocationFlags(LocationFlagTable());
  cmdListFlagURL = BoolFlag("url", T("URLFlag"));

  // The getters take copies, so the namespace, flags and texts must all be set by now; changing
  // them afterwards would not reach CliCommands.
  CliCommands = {getGenerateCommand(Namespace.Name), getValidateCommand(Namespace.Name),
                 getListCommand(Namespace.Name)};

  using sdk::terminal::ColorizeBold;
  // Colour codes become part of the string here, so a later change of the colour decision needs
  // another InitCommands. The {{with}} blocks leave out the alias, the usage text or the options
  // when that value is empty.
  CommandHelpTemplate =
      ColorizeBold(T("NAME:"), 34) + "\n   {{.Name}} - {{.Description}}\n{{with .ShortName}}\n" +
      T("ALIAS:") + "\n   {{.}}{{end}}\n\n" + ColorizeBold(T("USAGE:"), 34) +
      "\n   {{.Usage}}\n{{with .UsageText}}\n{{.}}{{end}}\n\n{{with .Flags}}\n" +
      ColorizeBold(T("OPTIONS:"), 34) + "\n   {{range .}}{{.}}\n   {{end}}{{end}}\n";
}

sdk::cli::Command getGenerateCommand(const std::string& ns) {
  std::vector<sdk::cli::Flag> flags{cmdGenerateFlagPlatformAndroid,
                                    cmdGenerateFlagPlatformIos,
                                    cmdGenerateFlagPlatformSwiftServer,
                                    cmdGenerateFlagPlatformJavascript,
                                    cmdGenerateFlagPlatformGo,
                                    cmdGenerateFlagUnzip,
                                    cmdGenerateFlagOutput};
  flags.insert(flags.end(), texts.locationFlags.begin(), texts.locationFlags.end());
  return definition(
      ns, "generate",
      "nimbra %v %v OPENAPI_DOC_LOCATION|APP_NAME GENERATED_SDK_NAME --LOCATION --PLATFORM --unzip "
      "--output",
      texts.generateUsageText, texts.generateDescription, std::move(flags));
}

sdk::cli::Command getValidateCommand(const std::string& ns) {
  return definition(ns, "validate", "nimbra %v %v OPENAPI_DOC_LOCATION | APP_NAME",
                    texts.validateUsageText, texts.validateDescription, texts.locationFlags);
}

sdk::cli::Command getListCommand(const std::string& ns) {
  return definition(ns, "list", "nimbra %v %v SPACE", texts.listUsageText, texts.listDescription,
                    {cmdListFlagURL});
}

std::vector<sdk::plugin::Command> GetPluginCommandDefinition() {
  std::vector<sdk::plugin::Command> out;
  for (const auto& def : CliCommands) {
    sdk::plugin::Command c;
    c.Namespace = def.Category;
    c.Name = def.Name;
    c.Description = def.Description;
    c.Usage = def.Usage;
    for (const auto& f : def.Flags) {
      // The last field is HasValue: true for "output", which takes a string, and false for
      // switches such as "unzip".
      c.Flags.push_back(sdk::plugin::Flag{f.Name, f.Usage, f.kind != sdk::cli::Flag::Kind::Bool});
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The map sorts by flag name, so it carries no precedence; callers pass that to FirstSetFlag
// separately.
FlagTable PlatformFlagTable() {
  return {{"ios", "ios_swift"},
          {"swift", "server_swift"},
          {"android", "android"},
          {"go", "go"},
          {"js", "js"}};
}

// Precedence comes from order, not from the command line: with "ios" ahead of "android" in order,
// --android --ios gives "ios_swift". A set flag that has no entry in table is passed over and the
// search goes on.
std::string FirstSetFlag(const sdk::cli::Context& c, std::initializer_list<std::string_view> order,
                         const FlagTable& table) {
  for (auto name : order) {
    if (!c.Bool(name)) continue;
    if (auto it = table.find(name); it != table.end()) return it->second;
  }
  return "";
}

}  // namespace plugin::commands
