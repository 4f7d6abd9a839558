#include "plugin/api/cloud_foundry.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "plugin/api/app_table.h"
#include "plugin/api/endpoints.h"
#include "plugin/api/service.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/document_source.h"
#include "sdk/codec/record_codec.h"
#include "sdk/rest/url.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"
#include "sdk/terminal/std_streams.h"

namespace plugin::api {
namespace {

using i18n::T;
using sdk::terminal::Colorize;
using sdk::terminal::ColorizeBold;
using sdk::terminal::Sanitize;
using sdk::terminal::SanitizeLine;

constexpr sdk::terminal::Color kRed = 31;
constexpr sdk::terminal::Color kBlue = 34;
constexpr sdk::terminal::Color kWhite = 37;

constexpr const char* kOpenAPISpecVariable = "OPENAPI_SPEC";

// Apps looked at once by the listing; each makes one request at a time,
// so at most 12 transfers are in flight, spread over the API's, the
// routes' and the service's hosts (the transport opens at most 6
// connections to each and queues the rest).
constexpr size_t kAppsInFlight = 12;

// An app's environment is a few kilobytes, and `list` reads eight at once: a
// reply far past any real one is refused before it is stored or decoded.
constexpr std::uint64_t kMaxEnvironmentReply = 4ull * 1024 * 1024;

// GUIDs come from the host's files and from replies; as escaped segments they
// can only ever name the resource they belong to.
std::string segment(const std::string& guid) { return sdk::rest::PathEscape(guid); }

std::string envNotSetMessage() {
  return T("EnvNotSet_ENV", {{"ENV", ColorizeBold(kOpenAPISpecVariable, kBlue)}});
}

// The environment reply names the document by the app's first route and the
// path in OPENAPI_SPEC; anything else (no route, no text) names none.
std::optional<std::string> routeAndPath(const models::CFEnvResponse& env) {
  const auto& routes = env.ApplicationEnv.VCAPApplication.ApplicationURIs;
  if (routes.empty() || !env.EnvironmentJSON.is_object()) return std::nullopt;
  auto spec = env.EnvironmentJSON.find(kOpenAPISpecVariable);
  if (spec == env.EnvironmentJSON.end() || !spec->is_string()) return std::nullopt;
  return routes.front() + spec->get<std::string>();
}

}  // namespace

cloudFoundryAPI::cloudFoundryAPI(std::string apiURL_, std::shared_ptr<OpenAPIValidator> validator_,
                                 const std::string& token, sdk::plugin::RefreshFunc refreshFunc,
                                 sdk::rest::TimeLimits limits)
    : apiURL(std::move(apiURL_)),
      validator(std::move(validator_)),
      request(token, std::move(refreshFunc), limits) {}

std::unique_ptr<CloudFoundryAPI> NewCloudFoundryAPI(const std::string& nbAPI,
                                                    std::shared_ptr<OpenAPIValidator> validator,
                                                    const std::string& token,
                                                    sdk::plugin::RefreshFunc refreshFunc,
                                                    sdk::rest::TimeLimits limits) {
  const std::string region = utils::GetRegionFromCfAPI(nbAPI);
  return std::make_unique<cloudFoundryAPI>(getCorrectCloudFoundryAPIURL(nbAPI, region),
                                           std::move(validator), token, std::move(refreshFunc),
                                           limits);
}

std::string AppDocumentEndpoint::DisplayText() const {
  switch (kind) {
    case Kind::Reachable:
      return SanitizeLine(url);
    case Kind::Unreachable:
      return T("{{.OPENAPIENDPOINT}}", {{"OPENAPIENDPOINT", Colorize(SanitizeLine(url), kRed)}});
    case Kind::NotSet:
      break;
  }
  return envNotSetMessage();
}

bool isValidEndpoint(const std::string& url, sdk::rest::TimeLimits limits) {
  Outcome outcome = GetWithoutToken(url, limits);
  return outcome.Response && outcome.Failures.empty() && outcome.StatusCode() == 200;
}

sdk::Result<std::string> cloudFoundryAPI::GetSpaceGUIDFromUserGUID(const std::string& api,
                                                                   const std::string& space,
                                                                   const std::string& userGUID,
                                                                   const std::string& org) {
  models::GetSpaceGUIDResponse spaces;
  Outcome outcome = request.Get(api + "/v2/users/" + segment(userGUID) + "/spaces", into(spaces));
  if (!outcome.Failures.empty()) {
    return sdk::Error(
        T("UnableToGetGUID_SPACE_ERROR", {{"SPACE", ColorizeBold(space, kBlue)},
                                          {"ERROR", Colorize(outcome.Failures.String(), kWhite)}}));
  }
  // The status is not looked at: a refused request decodes to no spaces.
  for (const auto& resource : spaces.Resources) {
    if (resource.Entity.Name == space) return resource.Metadata.GUID;
  }
  return sdk::Error(T("SpaceNotInOrg_SPACE_ORG",
                      {{"SPACE", ColorizeBold(space, kBlue)}, {"ORG", ColorizeBold(org, kBlue)}}));
}

sdk::Result<models::CloudFoundryAppsAPIResponse> cloudFoundryAPI::appsOfSpace(
    const std::string& spaceGUID) {
  models::CloudFoundryAppsAPIResponse apps;
  // Only the first page is read; its total alone tells whether the space is empty.
  Outcome outcome = request.Get(apiURL + "/v2/spaces/" + segment(spaceGUID) + "/apps", into(apps));
  if (!outcome.Failures.empty()) return sdk::Error(outcome.Failures.String());
  return apps;
}

sdk::Result<std::optional<std::string>> cloudFoundryAPI::documentURL(
    const models::CFAppsResource& app, const std::string& apiURL_) {
  models::CFEnvResponse env;
  sdk::rest::Request get("GET", apiURL_ + "/v2/apps/" + segment(app.Metadata.GUID) + "/env");
  get.LimitBody(kMaxEnvironmentReply);
  Outcome outcome = request.Send(std::move(get), into(env));
  // The API's error replies carry an "error_code"; so may a value in a
  // healthy environment, which is then taken for an error all the same.
  if (!outcome.Failures.empty() || outcome.Body.find("error_code") != std::string::npos) {
    models::CFEnvErrorResponse reply;
    if (models::Decode(outcome.Body, reply)) {
      return sdk::Error(T("CouldNotGetAppsSpec_APPNAME_ERROR",
                          {{"APPNAME", Colorize(SanitizeLine(app.Entity.Name), kBlue)},
                           {"ERROR", ColorizeBold(Sanitize(outcome.Body), kRed)}}));
    }
    return sdk::Error(ColorizeBold(Sanitize(reply.Description), kRed));
  }
  if (auto path = routeAndPath(env)) return std::optional<std::string>(urlProtocol + *path);
  return std::optional<std::string>();
}

sdk::Result<AppDocumentEndpoint> cloudFoundryAPI::findOpenAPIEndpoint(
    const models::CFAppsResource& app, const std::string& apiURL_) {
  auto url = documentURL(app, apiURL_);
  if (!url) return url.error();
  AppDocumentEndpoint endpoint;
  if (!url->has_value()) return endpoint;
  endpoint.url = std::move(**url);
  endpoint.kind = isValidEndpoint(endpoint.url, request.Limits())
                      ? AppDocumentEndpoint::Kind::Reachable
                      : AppDocumentEndpoint::Kind::Unreachable;
  return endpoint;
}

sdk::Result<std::string> cloudFoundryAPI::getOpenAPIEndpoint(const models::CFAppsResource& app,
                                                             const std::string& apiURL_) {
  auto endpoint = findOpenAPIEndpoint(app, apiURL_);
  if (!endpoint) return endpoint.error();
  return endpoint->DisplayText();
}

sdk::Result<std::string> cloudFoundryAPI::GetAppsOpenAPIURL(const std::string& appName,
                                                            const std::string& spaceGUID) {
  auto apps = appsOfSpace(spaceGUID);
  if (!apps) return apps.error();
  for (const auto& app : apps->Resources) {
    if (app.Entity.Name != appName) continue;
    // The service fetches the document itself, so the route is not probed
    // here, and the URL goes out as it is: colour is for the app table only.
    auto url = documentURL(app, apiURL);
    if (!url) return url.error();
    if (!url->has_value()) return sdk::Error(envNotSetMessage());
    return std::move(**url);
  }
  return sdk::Error(ColorizeBold(T("AppDNE_APP", {{"APP", appName}}), kRed));
}

sdk::Result<AppTable> cloudFoundryAPI::validatedApps(const std::string& spaceGUID, bool withURLs) {
  auto apps = appsOfSpace(spaceGUID);
  if (!apps) return apps.error();
  if (apps->TotalResults <= 0) return sdk::Error(T("NoApps"));
  return appTable(validator.get(), apps->Resources, apiURL, withURLs);
}

sdk::Result<AppTable> cloudFoundryAPI::GetValidatedAppsWithURLs(const std::string& spaceGUID) {
  return validatedApps(spaceGUID, true);
}

sdk::Result<AppTable> cloudFoundryAPI::GetValidatedAppsWithoutURLs(const std::string& spaceGUID) {
  return validatedApps(spaceGUID, false);
}

sdk::Result<AppTable> cloudFoundryAPI::appTable(OpenAPIValidator* validator_,
                                                const std::vector<models::CFAppsResource>& apps,
                                                const std::string& apiURL_, bool withURLs) {
  std::vector<std::string> headers = {T("Name"), T("State"), T("Runtime Type"), T("Valid")};
  if (withURLs) headers.push_back(T("Open API URL"));
  AppTable table = sdk::terminal::NewPrintableTable(sdk::terminal::Stdout(), std::move(headers));

  // One app's row, or the failure that ends the listing. The steps of one
  // app keep their order: environment, probe of the route, validation.
  using Row = sdk::Result<std::vector<std::string>>;
  auto lookAt = [&](const models::CFAppsResource& app) -> Row {
    auto endpoint = findOpenAPIEndpoint(app, apiURL_);
    if (!endpoint) return endpoint.error();

    // Only started apps are judged, and the service gets the plain URL (a
    // colour sequence would break it); an app that names no document is not
    // valid without asking.
    bool valid = false;
    if (app.Entity.State == "STARTED" && validator_ != nullptr &&
        endpoint->kind != AppDocumentEndpoint::Kind::NotSet) {
      valid = !validator_->ValidateOpenAPIDefinitionFromURL(endpoint->url).has_value();
    }

    std::vector<std::string> row = {shortenedAppName(sdk::terminal::SanitizeLine(app.Entity.Name)),
                                    getColorizedState(app.Entity.State),
                                    getRuntime(app.Entity.DetectedBuildpack, app.Entity.Buildpack),
                                    getCharacter(valid)};
    if (withURLs) row.push_back(endpoint->DisplayText());
    return row;
  };

  // Several apps are looked at once, taken in list order. Once an app has
  // failed, no later one is started: the failure shown is the first in list
  // order, as if they were looked at one after another, and every app before
  // it has been looked at whole. An exception (the configuration error
  // handler's, when a renewed token cannot be saved; a failed allocation) is
  // a failure too: it is kept at its app's place and raised again here, on
  // the command's thread, where the sequential listing would have raised it.
  const size_t count = apps.size();
  std::vector<std::optional<Row>> rows(count);
  std::vector<std::exception_ptr> raised(count);
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailure{count};
  auto worker = [&]() noexcept {
    for (size_t i; (i = next++) < count && i < firstFailure;) {
      try {
        rows[i] = lookAt(apps[i]);
        if (rows[i]->ok()) continue;
      } catch (...) {
        raised[i] = std::current_exception();
      }
      size_t known = firstFailure;
      while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
      }
    }
  };
  std::vector<std::thread> workers;
  for (size_t w = 1; w < std::min(kAppsInFlight, count); ++w) {
    // Fewer threads than wished for only make the listing slower.
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (auto& w : workers) w.join();

  for (size_t i = 0; i < count; ++i) {
    if (raised[i]) std::rethrow_exception(raised[i]);
    if (!rows[i]->ok()) return rows[i]->error();
    table->Add(**rows[i]);
  }
  return table;
}

sdk::Result<AppTable> cloudFoundryAPI::prettyPrintAppsWithURLs(
    OpenAPIValidator* validator_, const std::vector<models::CFAppsResource>& apps,
    const std::string& apiURL_) {
  return appTable(validator_, apps, apiURL_, true);
}

sdk::Result<AppTable> cloudFoundryAPI::prettyPrintAppsWithoutURLs(
    OpenAPIValidator* validator_, const std::vector<models::CFAppsResource>& apps,
    const std::string& apiURL_) {
  return appTable(validator_, apps, apiURL_, false);
}

}  // namespace plugin::api
