/*
 * Checks one OpenAPI document with the validator service and prints the verdict. Run settles
 * login, the single argument and the location switch, then FetchDocument turns the argument into a
 * path, a URL or fetched content, and the validator call for that form is made. One validator
 * serves both the app lookup and the final check. Failing to obtain the document exits with 1,
 * whereas a verdict of either kind returns normally.
 */
#include "plugin/commands/validate.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "plugin/api/cloud_foundry.h"
#include "plugin/api/validator.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/command_support.h"
#include "plugin/utils/document_source.h"
#include "plugin/utils/progress.h"
#include "sdk/terminal/color.h"

namespace plugin::commands {

using i18n::T;

namespace {

// Long locations are cut for the progress line; exactly 40 bytes stay whole.
std::string shownLocation(const std::string& location) {
  constexpr size_t kMaxShown = 40;
  if (location.size() <= kMaxShown) return location;
  // A cut location shows 43 bytes: 40 of its own and the three dots.
  return location.substr(0, kMaxShown) + "...";
}

}  // namespace

void Validate::Run(const sdk::cli::Context& c) {
  // The login check comes before the argument count.
  auto [args, limits] = utils::OpenCommand(c, *ui, context, utils::LoginFailure::FailedThenExit);
  // Exactly one argument is needed; args[0] is read below on the strength of this check.
  if (args.size() != 1) utils::FailWithUsage(c, *ui);

  std::optional<DocumentLocation> locationKind = FirstSetLocation(c, location);
  if (!locationKind) utils::FailWithUsage(c, *ui, {T("NoLocationFlagSet")});

  const std::string& argument = args[0];

  utils::UISpinnerStart(" ");
  auto refresh = [this] { return context.RefreshUAAToken(); };
  std::shared_ptr<api::OpenAPIValidator> validator = api::NewOpenAPIValidator(
      context.APIEndpoint(), context.CurrentOrg().Name(), context.UAAToken(), refresh, limits);
  utils::UISpinnerStart(T("ValidationSpinnerMessage_URL",
                          {{"URL", sdk::terminal::ColorizeBold(shownLocation(argument), 34)}}));

  // Named for the lambda: clang captures structured bindings only from version 16.
  const sdk::rest::TimeLimits& lookupLimits = limits;
  sdk::Result<Document> document =
      FetchDocument(*locationKind, argument, limits, [&](const std::string& appName) {
        // Reached only for an app name, which has to be turned into the URL of the app's document.
        const std::string spaceGUID = context.CurrentSpace().GUID();
        return api::NewCloudFoundryAPI(context.APIEndpoint(), validator, context.UAAToken(),
                                       refresh, lookupLimits)
            ->GetAppsOpenAPIURL(appName, spaceGUID);
      });
  if (!document) {
    ui->Failed(document.error().Message());
    // Has to end the command, since the document is dereferenced right after.
    utils::Exit(1);
  }

  sdk::Status verdict =
      std::visit(Overloaded{
                     [&](const DocumentFile& file) {
                       return validator->ValidateOpenAPIDefinitonFromFile(file.path);
                     },
                     [&](const DocumentURL& remote) {
                       return validator->ValidateOpenAPIDefinitionFromURL(remote.url);
                     },
                     [&](utils::LocalSpec& spec) {
                       // Moves the content out of the document, which is not read again after the
                       // visit.
                       return validator->ValidateOpenAPIDefinitionFromLocalHost(
                           std::move(spec.RawSpec), spec.ContentType);
                     },
                 },
                 *document);

  // Stopped before the verdict is printed, whichever way it went.
  utils::UISpinnerStop();
  // A document the service rejects is a finished run, not a failed one.
  if (verdict) {
    // A set status carries the reason for the rejection, which is shown to the user as the
    // details.
    ui->Say(T("FailedValidation_DETAILS", {{"DETAILS", verdict->Message()}}));
    return;
  }
  ui->Say(T("SuccessfulValidation"));
  ui->Ok();
}

}  // namespace plugin::commands
