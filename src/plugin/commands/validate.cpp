#include "plugin/commands/validate.h"

#include "plugin/i18n/i18n.h"
#include "plugin/utils/command_support.h"

namespace plugin::commands {

using i18n::T;

void Validate::Run(const sdk::cli::Context& c) {
  auto args = utils::BeginCommand(c, *ui, c.CommandName());

  // The login check comes before the argument count.
  if (auto err = utils::FailIfUserisNotLoggedIn(context)) {
    ui->Failed(err->Message());
    utils::Exit(1);
  }
  if (args.size() != 1) utils::FailWithUsage(c, *ui);

  std::string locationKind = FirstSetFlag(c, {"a", "f", "l", "r"}, location);
  if (locationKind.empty()) utils::FailWithUsage(c, *ui, {T("NoLocationFlagSet")});

  // Next, with the service clients: the progress line, the validation by
  // location kind and the verdict.
}

}  // namespace plugin::commands
