#pragma once
// The plug-in object the host SDK runs, and the command-line app it builds.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace plugin {

class GeneratorPlugin : public sdk::plugin::Plugin {
 public:
  sdk::plugin::PluginMetadata GetMetadata() override;
  /// Runs the app on {"vantle", args...}; an exception that ends the command
  /// becomes the exit code here, after the output is flushed.
  void Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;
};

/// The app named "nimbra <pluginName>" with version "major.minor.build" and
/// one command per definition, each running its command object.
sdk::cli::App GetPluginAppDefinition(std::string_view pluginName,
                                     sdk::plugin::PluginContext& context, int major, int minor,
                                     int build);

/// How a command-ending exception's text ends the process.
struct ExitDecision {
  int code = 1;
  std::string output;  // written without a line break
};
/// A decimal integer is the exit code itself, with nothing written; any other
/// text is written and the exit code is 1.
ExitDecision DecideExit(const std::string& text);
/// The exception in flight: the exit code a command-ending exception carries,
/// with nothing written; otherwise its text (an error's message) as above.
ExitDecision DecideExit(const std::exception_ptr& ep);

/// The development console: organisation "QOR_SAND" in any case and an API
/// endpoint that contains "stage1".
bool IsDevConsole(const std::string& orgName, const std::string& apiEndpoint);

}  // namespace plugin
