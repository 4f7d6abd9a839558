#include "plugin/commands/list.h"

#include "plugin/utils/command_support.h"

namespace plugin::commands {

void List::Run(const sdk::cli::Context& c) {
  auto args = utils::BeginCommand(c, *ui, c.CommandName());

  if (auto err = utils::FailIfUserisNotLoggedIn(context)) {
    ui->Failed(err->Message());
    utils::Exit(1);
  }

  // The service clients are built here, before the space is chosen; making
  // them has no effect of its own, so the argument check below stays in order.
  if (args.size() > 1) utils::FailWithUsage(c, *ui);

  // Next, with the service clients: the space (named or targeted), the
  // progress line, the app table or the no-apps message.
}

}  // namespace plugin::commands
