#include "plugin/commands/generate.h"

#include "plugin/i18n/i18n.h"
#include "plugin/utils/command_support.h"

namespace plugin::commands {

using i18n::T;

void Generate::Run(const sdk::cli::Context& c) {
  auto args = utils::BeginCommand(c, *ui, c.CommandName());

  if (auto err = utils::FailIfUserisNotLoggedIn(context)) {
    utils::FailedOnError(*ui, err->Message(), err);
  }
  if (args.empty()) utils::FailWithUsage(c, *ui);

  // The location flag is checked before the platform flag, so a run with
  // neither reports only the missing location.
  std::string locationKind = FirstSetFlag(c, {"a", "f", "l", "r"}, location);
  if (locationKind.empty()) utils::FailWithUsage(c, *ui, {T("NoLocationFlagSet")});

  std::string platform = FirstSetFlag(c, {"ios", "android", "swift", "js", "go"}, platforms);
  if (platform.empty()) utils::FailWithUsage(c, *ui, {T("PlatformFail")});

  std::string outputDir = c.String("output");

  // Next, with the service clients: the SDK name, the progress line, the
  // submission by location kind, the wait, the download and the unzip.
}

}  // namespace plugin::commands
