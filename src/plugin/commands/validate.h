#pragma once
// `nimbra sdk validate`: asks the validator service whether a document is fit
// for SDK generation.

#include <memory>

#include "plugin/commands/definitions.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

struct Validate {
  std::unique_ptr<sdk::terminal::UI> ui;
  sdk::plugin::PluginContext& context;
  LocationTable location;  // location switches, in the order they are tested

  void Run(const sdk::cli::Context& c);
};

}  // namespace plugin::commands
