#pragma once
// The plug-in's command line: the namespace, the three command definitions
// with their flags, the help template, and the flag tables the commands share.
// The location switches come from the location table (document_location.h).
// Everything here is built once by InitCommands, after T and the colour
// decision, and read-only afterwards.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/commands/document_location.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace plugin::commands {

extern sdk::plugin::Namespace Namespace;

extern sdk::cli::Flag cmdGenerateFlagPlatformAndroid;
extern sdk::cli::Flag cmdGenerateFlagPlatformIos;
extern sdk::cli::Flag cmdGenerateFlagPlatformSwiftServer;
extern sdk::cli::Flag cmdGenerateFlagPlatformJavascript;
extern sdk::cli::Flag cmdGenerateFlagPlatformGo;
extern sdk::cli::Flag cmdGenerateFlagUnzip;
extern sdk::cli::Flag cmdGenerateFlagOutput;
extern sdk::cli::Flag cmdListFlagURL;

/// generate, validate, list, in this order.
extern std::vector<sdk::cli::Command> CliCommands;
/// The help of one command; its headers are coloured when colour is on.
extern std::string CommandHelpTemplate;

/// Translates the texts and builds the definitions and the help template.
void InitCommands();

sdk::cli::Command getGenerateCommand(const std::string& ns);
sdk::cli::Command getValidateCommand(const std::string& ns);
sdk::cli::Command getListCommand(const std::string& ns);

/// The host's view of CliCommands, for the metadata.
std::vector<sdk::plugin::Command> GetPluginCommandDefinition();

using FlagTable = std::map<std::string, std::string, std::less<>>;
/// Platform flag name to platform key ("ios" to "ios_swift", ...).
FlagTable PlatformFlagTable();

/// The table entry of the first flag in `order` that is set; empty when none is.
std::string FirstSetFlag(const sdk::cli::Context& c, std::initializer_list<std::string_view> order,
                         const FlagTable& table);

}  // namespace plugin::commands
