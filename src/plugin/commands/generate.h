#pragma once
// `nimbra sdk generate`: an OpenAPI document in, a client SDK archive out.

#include <memory>

#include "plugin/commands/definitions.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

struct Generate {
  std::unique_ptr<sdk::terminal::UI> ui;
  sdk::plugin::PluginContext& context;
  FlagTable platforms;  // platform flag to platform key
  FlagTable location;   // location flag to location kind

  void Run(const sdk::cli::Context& c);
};

}  // namespace plugin::commands
