// Start-up in the order the entry relies on, then the host protocol. Each
// step reads only what the earlier ones set; nothing here opens libcurl.

#include "plugin/commands/definitions.h"
#include "plugin/consts/consts.h"
#include "plugin/i18n/i18n.h"
#include "plugin/plugin.h"
#include "sdk/configuration/config_helpers.h"
#include "sdk/plugin/plugin.h"
#include "sdk/terminal/color.h"
#include "sdk/trace/trace.h"

int main(int argc, char** argv) {
  sdk::trace::InitTrace();
  sdk::terminal::InitColorDecision();
  sdk::configuration::InitTmpDir();
  plugin::i18n::InitT();
  // The definitions carry translated texts and coloured headers: after T and colour.
  plugin::commands::InitCommands();
  plugin::consts::InitConsts();

  plugin::GeneratorPlugin generator;
  sdk::plugin::Start(generator, argc, argv);
  return 0;
}
