/*
 * Turns an OpenAPI document into an SDK archive on disk and, when asked, unpacks it. Run first
 * settles login, document, location switch and platform, ending the command if one is missing.
 * FetchDocument then yields a path, a URL or fetched content; the generator client takes the
 * matching call, waits for the job and downloads the result. A spinner runs through this work and
 * is stopped before a result or failure is printed.
 */
#include "plugin/commands/generate.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "plugin/api/cloud_foundry.h"
#include "plugin/api/generator.h"
#include "plugin/api/validator.h"
#include "plugin/consts/consts.h"
#include "plugin/i18n/i18n.h"
#include "plugin/models/models.h"
#include "plugin/utils/command_support.h"
#include "plugin/utils/document_source.h"
#include "plugin/utils/progress.h"
#include "plugin/utils/unzip.h"
#include "sdk/terminal/color.h"

namespace plugin::commands {
namespace {

using i18n::T;

std::string highlighted(std::string_view text) { return sdk::terminal::ColorizeBold(text, 34); }

// A platform key without a friendly name is shown as it is.
std::string friendlyPlatform(const std::string& platform) {
  auto it = consts::ToFriendlyPlatform.find(platform);
  return it == consts::ToFriendlyPlatform.end() ? platform : it->second;
}

}  // namespace

std::string convertLocationToName(const std::string& location) {
  size_t start = 0;
  // A backslash counts only when there is no slash at all, so "C:/work\api.json" starts after the
  // "/" and gives "work\api".
  if (size_t slash = location.rfind('/'); slash != std::string::npos) {
    start = slash + 1;
  } else if (size_t backslash = location.rfind('\\'); backslash != std::string::npos) {
    start = backslash + 1;
  }
  // The order of this list decides, not the position in the text: "x.yaml.json" matches ".yaml"
  // first and gives "x". Within one extension the last occurrence counts, so "a.yaml.bak.yaml"
  // gives "a.yaml.bak".
  for (std::string_view extension : {".yaml", ".json", ".yml"}) {
    size_t at = location.rfind(extension);
    // An extension that only a directory of the location carries names no file.
    if (at == std::string::npos || at < start) continue;
    // Whatever follows the extension is dropped too, so "server/api/swagger.json?x=1" gives
    // "swagger".
    return location.substr(start, at - start);
  }
  if (utils::IsLocalHost(location)) return "localOpenAPISpec";

  std::string name;
  // With no extension the whole location is kept minus these characters: "server:8080/docs"
  // becomes "server8080docs", and an empty location stays empty.
  for (char ch : location) {
    if (std::string_view("/\\.?&:").find(ch) == std::string_view::npos) name += ch;
  }
  return name;
}

void Generate::Run(const sdk::cli::Context& c) {
  auto [args, limits] =
      utils::OpenCommand(c, *ui, context, utils::LoginFailure::ThroughFailedOnError);
  // Reading args[0] below relies on this call ending the command.
  if (args.empty()) utils::FailWithUsage(c, *ui);

  const std::string documentLocation = args[0];
  const std::string sdkName = args.size() >= 2 ? args[1] : convertLocationToName(documentLocation);

  // The location flag is checked before the platform flag, so a run with
  // neither reports only the missing location.
  std::optional<DocumentLocation> locationKind = FirstSetLocation(c, location);
  if (!locationKind) utils::FailWithUsage(c, *ui, {T("NoLocationFlagSet")});

  std::string platform = FirstSetFlag(c, {"ios", "android", "swift", "js", "go"}, platforms);
  if (platform.empty()) utils::FailWithUsage(c, *ui, {T("PlatformFail")});

  std::string outputDir = c.String("output");

  // Stops the spinner before the message is written. It must not return: the callers go on to
  // dereference the result they have just found to be an error, and rely on Exit ending the
  // command by an exception.
  auto fail = [this](const std::string& message) {
    utils::UISpinnerStop();
    ui->Failed(message);
    utils::Exit(1);
  };

  utils::UISpinnerStart(
      T("GeneratingSpinnerMessage_NAME_PLATFORM",
        {{"NAME", highlighted(sdkName)}, {"PLATFORM", highlighted(friendlyPlatform(platform))}}));

  sdk::plugin::RefreshFunc refresh = [this] { return context.RefreshUAAToken(); };
  const std::string apiEndpoint = context.APIEndpoint();
  const std::string org = context.CurrentOrg().Name();
  std::unique_ptr<api::Generator> generator =
      api::NewGenerator(apiEndpoint, org, context.UAAToken(), refresh, limits);
  std::shared_ptr<api::OpenAPIValidator> validator =
      api::NewOpenAPIValidator(apiEndpoint, org, context.UAAToken(), refresh, limits);

  // Named for the lambda: clang captures structured bindings only from version 16.
  const sdk::rest::TimeLimits& lookupLimits = limits;
  sdk::Result<Document> document =
      FetchDocument(*locationKind, documentLocation, limits, [&](const std::string& appName) {
        // Runs for an app name only, so the other kinds never read the current space here.
        const std::string spaceGUID = context.CurrentSpace().GUID();
        return api::NewCloudFoundryAPI(apiEndpoint, validator, context.UAAToken(), refresh,
                                       lookupLimits)
            ->GetAppsOpenAPIURL(appName, spaceGUID);
      });
  if (!document) fail(document.error().Message());

  sdk::Result<models::GeneratorResponse> response =
      std::visit(Overloaded{
                     [&](const DocumentFile& file) {
                       return generator->GenerateSDKFromOpenAPIFile(sdkName, file.path, platform);
                     },
                     [&](const DocumentURL& remote) {
                       return generator->GenerateSDKFromOpenAPIURL(sdkName, remote.url, platform);
                     },
                     [&](utils::LocalSpec& spec) {
                       // The content is moved out, which is why this form is taken by non-const
                       // reference; the document must not be used again after the visit.
                       return generator->GenerateSDKFromLocalData(sdkName, std::move(spec.RawSpec),
                                                                  platform, spec.ContentType);
                     },
                 },
                 *document);
  if (!response) fail(response.error().Message());

  // A set value is an error here, the reverse of the Result checks around it. The download comes
  // after this wait because it needs the finished job.
  if (auto err = generator->WaitForSDKJobToFinish(response->Job.ID)) fail(err->Message());

  sdk::Result<std::string> archive =
      generator->DownloadSDK(*response, outputDir, sdkName, platform);
  if (!archive) fail(archive.error().Message());

  if (!c.Bool("unzip")) {
    utils::UISpinnerStop();
    ui->Say(T("SDKSuccessNoUnzip_NAME_FILENAME",
              {{"NAME", highlighted(sdkName)}, {"FILENAME", highlighted(*archive)}}));
    ui->Ok();
    return;
  }

  // An empty output option means the current directory, and "--output ." ends in the same message.
  const std::string target = outputDir.empty() ? "." : outputDir;
  utils::UISpinnerStart(T("UnzipSpinnerMessage_FILE", {{"FILE", highlighted(target)}}));
  sdk::Status unzipped = utils::Unzip(*archive, target);
  utils::UISpinnerStop();
  // The archive stays so that the user can unpack it by other means.
  if (unzipped) fail(T("UnzipFailed"));

  if (target == ".") {
    ui->Say(T("SDKSuccessCurrentDirectory_NAME", {{"Name", highlighted(sdkName)}}));
  } else {
    ui->Say(T("SDKSuccessTargetDirectory_NAME_TARGET",
              {{"Name", highlighted(sdkName)}, {"TARGET", highlighted(target)}}));
  }
  std::remove(archive->c_str());  // the SDK is unpacked; a leftover archive is harmless
  ui->Ok();
}

}  // namespace plugin::commands
