#include "plugin/commands/list.h"

#include <memory>
#include <string>

#include "plugin/api/cloud_foundry.h"
#include "plugin/api/token_wrapper.h"
#include "plugin/api/validator.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/command_support.h"
#include "plugin/utils/progress.h"
#include "sdk/terminal/color.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::ColorizeBold;

void List::Run(const sdk::cli::Context& c) {
  auto [args, limits] = utils::OpenCommand(c, *ui, context, utils::LoginFailure::FailedThenExit);

  // The listing sends requests in parallel through both clients; a token
  // refused by several of them at once is renewed once for all.
  const api::SharedRenewal renewal([this] { return context.RefreshUAAToken(); });
  const std::string org = context.CurrentOrg().Name();
  std::shared_ptr<api::OpenAPIValidator> validator = api::NewOpenAPIValidator(
      context.APIEndpoint(), org, context.UAAToken(), renewal.Face(), limits);
  auto cloudFoundry = api::NewCloudFoundryAPI(context.APIEndpoint(), validator, context.UAAToken(),
                                              renewal.Face(), limits);

  if (args.size() > 1) utils::FailWithUsage(c, *ui);

  std::string spaceName;
  std::string spaceGUID;
  if (args.size() == 1) {
    spaceName = args[0];
    auto guid = cloudFoundry->GetSpaceGUIDFromUserGUID(context.APIEndpoint(), spaceName,
                                                       context.UserGUID(), org);
    if (!guid) {
      ui->Failed(guid.error().Message());
      utils::Exit(1);
    }
    spaceGUID = *guid;
  } else {
    auto space = context.CurrentSpace();
    spaceName = space.Name();
    spaceGUID = space.GUID();
  }

  const bool withURLs = c.Bool("url");
  const std::string space = ColorizeBold(spaceName, 34);
  utils::UISpinnerStart(T("GettingAppsSpinnerMessage_SPACE", {{"SPACE", space}}));
  auto table = withURLs ? cloudFoundry->GetValidatedAppsWithURLs(spaceGUID)
                        : cloudFoundry->GetValidatedAppsWithoutURLs(spaceGUID);
  utils::UISpinnerStop();

  if (!table) {
    // The one failure that is no failure: the client says so in the
    // catalogue's words, which is all there is to recognise it by.
    if (table.error().Message() == T("NoApps")) {
      ui->Say(T("NoAppsInSpace_SPACE", {{"SPACE", space}}));
      return;
    }
    ui->Failed(table.error().Message());
    utils::Exit(1);
  }

  ui->Say(
      T("SuccessListMessage_CHECK_X_SPACE",
        {{"CHECK", ColorizeBold("\u2713", 32)}, {"X", ColorizeBold("X", 35)}, {"SPACE", space}}));
  ui->Writer().flush();
  (*table)->Print();
}

}  // namespace plugin::commands
