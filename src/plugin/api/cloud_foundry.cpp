#include "plugin/api/cloud_foundry.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "plugin/i18n/i18n.h"
#include "sdk/codec/record_codec.h"
#include "sdk/rest/url.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"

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

// An app's environment is a few kilobytes, and `list` reads eight at once: a
// reply far past any real one is refused before it is stored or decoded.
constexpr std::uint64_t kMaxEnvironmentReply = 4ull * 1024 * 1024;

template <class Record>
Decoder into(Record& record) {
  return [&record](std::string_view body) { return models::Decode(body, record); };
}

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

bool isValidEndpoint(const std::string& url) {
  Outcome outcome = GetWithoutToken(url);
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
  endpoint.kind = isValidEndpoint(endpoint.url) ? AppDocumentEndpoint::Kind::Reachable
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

}  // namespace plugin::api
