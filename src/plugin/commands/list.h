#pragma once
// `nimbra sdk list`: the apps of a space and whether each is ready for SDK
// generation.

#include <memory>

#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

struct List {
  std::unique_ptr<sdk::terminal::UI> ui;
  sdk::plugin::PluginContext& context;

  void Run(const sdk::cli::Context& c);
};

}  // namespace plugin::commands
