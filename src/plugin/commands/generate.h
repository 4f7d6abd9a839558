#pragma once
// `nimbra sdk generate`: an OpenAPI document in, a client SDK archive out.

#include <memory>
#include <string>

#include "plugin/commands/definitions.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

struct Generate {
  std::unique_ptr<sdk::terminal::UI> ui;
  sdk::plugin::PluginContext& context;
  FlagTable platforms;     // platform flag to platform key
  LocationTable location;  // location switches, in the order they are tested

  void Run(const sdk::cli::Context& c);
};

/// The SDK name when none is given: the document's file name without its
/// extension, "localOpenAPISpec" for an extensionless location on this
/// machine, otherwise the location without separators and URL punctuation.
std::string convertLocationToName(const std::string& location);

}  // namespace plugin::commands
