#include "plugin/commands/validate.h"

#include <memory>
#include <string>

#include "plugin/api/cloud_foundry.h"
#include "plugin/api/validator.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/command_support.h"
#include "plugin/utils/document_source.h"
#include "plugin/utils/progress.h"
#include "sdk/rest/transport.h"
#include "sdk/terminal/color.h"

namespace plugin::commands {

using i18n::T;

namespace {

// Long locations are cut for the progress line; exactly 40 bytes stay whole.
std::string shownLocation(const std::string& location) {
  constexpr size_t kMaxShown = 40;
  if (location.size() <= kMaxShown) return location;
  return location.substr(0, kMaxShown) + "...";
}

}  // namespace

void Validate::Run(const sdk::cli::Context& c) {
  auto args = utils::BeginCommand(c, *ui, c.CommandName());

  // The login check comes before the argument count.
  if (auto err = utils::FailIfUserisNotLoggedIn(context)) {
    ui->Failed(err->Message());
    utils::Exit(1);
  }
  // The user's own time limit for every request, when set.
  const auto limits = sdk::rest::TimeLimits::FromHTTPTimeout(context.HTTPTimeout());
  if (args.size() != 1) utils::FailWithUsage(c, *ui);

  std::string locationKind = FirstSetFlag(c, {"a", "f", "l", "r"}, location);
  if (locationKind.empty()) utils::FailWithUsage(c, *ui, {T("NoLocationFlagSet")});

  const std::string& argument = args[0];

  utils::UISpinnerStart(" ");
  auto refresh = [this] { return context.RefreshUAAToken(); };
  std::shared_ptr<api::OpenAPIValidator> validator = api::NewOpenAPIValidator(
      context.APIEndpoint(), context.CurrentOrg().Name(), context.UAAToken(), refresh, limits);
  utils::UISpinnerStart(T("ValidationSpinnerMessage_URL",
                          {{"URL", sdk::terminal::ColorizeBold(shownLocation(argument), 34)}}));

  sdk::Status verdict;
  if (locationKind == "file") {
    verdict = validator->ValidateOpenAPIDefinitonFromFile(argument);
  } else if (locationKind == "remote") {
    verdict = validator->ValidateOpenAPIDefinitionFromURL(argument);
  } else if (locationKind == "appName") {
    const std::string spaceGUID = context.CurrentSpace().GUID();
    auto cloudFoundry = api::NewCloudFoundryAPI(context.APIEndpoint(), validator,
                                                context.UAAToken(), refresh, limits);
    sdk::Result<std::string> openAPIURL = cloudFoundry->GetAppsOpenAPIURL(argument, spaceGUID);
    if (!openAPIURL) {
      ui->Failed(openAPIURL.error().Message());
      utils::Exit(1);
    }
    verdict = validator->ValidateOpenAPIDefinitionFromURL(*openAPIURL);
  } else if (locationKind == "localhost") {
    sdk::Result<utils::LocalSpec> spec = utils::GetSpecFromLocalhost(argument, limits);
    if (!spec) {
      ui->Failed(spec.error().Message());
      utils::Exit(1);
    }
    verdict = validator->ValidateOpenAPIDefinitionFromLocalHost(std::move(spec->RawSpec), spec->ContentType);
  } else {
    utils::FailWithUsage(c, *ui, {T("NoLocationFlagSet")});
  }

  utils::UISpinnerStop();
  // A document the service rejects is a finished run, not a failed one.
  if (verdict) {
    ui->Say(T("FailedValidation_DETAILS", {{"DETAILS", verdict->Message()}}));
    return;
  }
  ui->Say(T("SuccessfulValidation"));
  ui->Ok();
}

}  // namespace plugin::commands
