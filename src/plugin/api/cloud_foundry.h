#pragma once
// The Cloud Foundry API client: the apps of a space, their environments and
// the spaces of a user.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/api/token_wrapper.h"
#include "plugin/api/validator.h"
#include "plugin/models/models.h"
#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/transport.h"
#include "sdk/terminal/table.h"

namespace plugin::api {

/// A table of apps, built but not yet printed.
using AppTable = std::unique_ptr<sdk::terminal::Table>;

class CloudFoundryAPI {
 public:
  virtual ~CloudFoundryAPI() = default;

  virtual std::string GetAPIURL() = 0;
  /// Aims later requests at another gateway base URL.
  virtual void SetAPIURL(const std::string& url) = 0;
  /// Apps' routes are reached over plain http from now on.
  virtual void EnableHTTP() = 0;
  /// Apps' routes are reached over https again (the default).
  virtual void DisableHTTP() = 0;

  /// The URL at which app `appName` of the space serves its OpenAPI document,
  /// plain, for a service to fetch; whether the route answers is left to that
  /// service. Fails when the app is unknown or names no document.
  virtual sdk::Result<std::string> GetAppsOpenAPIURL(const std::string& appName,
                                                     const std::string& spaceGUID) = 0;
  /// The GUID of the user's space named exactly `space`, asked of `api` (the
  /// host's API endpoint); `org` only serves the message when there is none.
  virtual sdk::Result<std::string> GetSpaceGUIDFromUserGUID(const std::string& api,
                                                            const std::string& space,
                                                            const std::string& userGUID,
                                                            const std::string& org) = 0;
  /// The apps of the space judged one by one, with each one's document URL.
  /// An empty space fails with the catalogue's "NoApps" text.
  virtual sdk::Result<AppTable> GetValidatedAppsWithURLs(const std::string& spaceGUID) = 0;
  /// As GetValidatedAppsWithURLs, without the URL column.
  virtual sdk::Result<AppTable> GetValidatedAppsWithoutURLs(const std::string& spaceGUID) = 0;
};

/// `nbAPI` is the host's API endpoint; `validator` judges each app's
/// document; `token` (the host's UAA token as stored) is sent unchanged.
/// Every request, the probes of the apps' routes included, keeps within
/// `limits` (the command's, from the host).
// The four named arguments come first, as every caller knows them.
std::unique_ptr<CloudFoundryAPI> NewCloudFoundryAPI(const std::string& nbAPI,
                                                    std::shared_ptr<OpenAPIValidator> validator,
                                                    const std::string& token,
                                                    sdk::plugin::RefreshFunc refreshFunc,
                                                    sdk::rest::TimeLimits limits = {});

/// Where an app's OpenAPI document is, as its environment and route tell.
struct AppDocumentEndpoint {
  enum class Kind {
    Reachable,    // the route answered 200
    Unreachable,  // named, but the route did not answer 200
    NotSet,       // no route, or OPENAPI_SPEC missing or not a text
  };
  Kind kind = Kind::NotSet;
  std::string url;  // plain; empty when NotSet

  /// What the app table shows: the URL, the URL in red, or why there is none.
  std::string DisplayText() const;
};

class cloudFoundryAPI : public CloudFoundryAPI {
 public:
  cloudFoundryAPI(std::string apiURL_, std::shared_ptr<OpenAPIValidator> validator_,
                  const std::string& token, sdk::plugin::RefreshFunc refreshFunc,
                  sdk::rest::TimeLimits limits = {});

  std::string GetAPIURL() override { return apiURL; }
  void SetAPIURL(const std::string& url) override { apiURL = url; }
  void EnableHTTP() override { urlProtocol = "http://"; }
  void DisableHTTP() override { urlProtocol = "https://"; }

  sdk::Result<std::string> GetAppsOpenAPIURL(const std::string& appName,
                                             const std::string& spaceGUID) override;
  sdk::Result<std::string> GetSpaceGUIDFromUserGUID(const std::string& api,
                                                    const std::string& space,
                                                    const std::string& userGUID,
                                                    const std::string& org) override;
  sdk::Result<AppTable> GetValidatedAppsWithURLs(const std::string& spaceGUID) override;
  sdk::Result<AppTable> GetValidatedAppsWithoutURLs(const std::string& spaceGUID) override;

  /// The text the app table shows for the app's document (see
  /// AppDocumentEndpoint::DisplayText); fails when the environment cannot be read.
  sdk::Result<std::string> getOpenAPIEndpoint(const models::CFAppsResource& app,
                                              const std::string& apiURL_);
  /// As getOpenAPIEndpoint, keeping apart which of the three cases it is.
  sdk::Result<AppDocumentEndpoint> findOpenAPIEndpoint(const models::CFAppsResource& app,
                                                       const std::string& apiURL_);

  /// The app tables; the first app whose environment cannot
  /// be read fails the whole table.
  sdk::Result<AppTable> prettyPrintAppsWithURLs(OpenAPIValidator* validator_,
                                                const std::vector<models::CFAppsResource>& apps,
                                                const std::string& apiURL_);
  sdk::Result<AppTable> prettyPrintAppsWithoutURLs(OpenAPIValidator* validator_,
                                                   const std::vector<models::CFAppsResource>& apps,
                                                   const std::string& apiURL_);

  TokenWrapper& tokenWrapper() { return request; }

 private:
  sdk::Result<models::CloudFoundryAppsAPIResponse> appsOfSpace(const std::string& spaceGUID);
  /// The document URL the app's environment names, without asking the route.
  sdk::Result<std::optional<std::string>> documentURL(const models::CFAppsResource& app,
                                                      const std::string& apiURL_);
  sdk::Result<AppTable> validatedApps(const std::string& spaceGUID, bool withURLs);
  sdk::Result<AppTable> appTable(OpenAPIValidator* validator_,
                                 const std::vector<models::CFAppsResource>& apps,
                                 const std::string& apiURL_, bool withURLs);

  std::string apiURL;
  std::shared_ptr<OpenAPIValidator> validator;
  TokenWrapper request;
  std::string urlProtocol = "https://";
};

/// Whether a plain GET of `url`, without any token and within `limits`, is
/// answered with 200.
bool isValidEndpoint(const std::string& url, sdk::rest::TimeLimits limits = {});

}  // namespace plugin::api
