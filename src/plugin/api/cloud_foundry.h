#pragma once
// The Cloud Foundry API client: the apps of a space, their environments and
// the spaces of a user.

#include <memory>
#include <string>

#include "plugin/api/token_wrapper.h"
#include "plugin/api/validator.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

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
};

/// `nbAPI` is the host's API endpoint; `validator` judges each app's
/// document; `token` (the host's UAA token as stored) is sent unchanged.
std::unique_ptr<CloudFoundryAPI> NewCloudFoundryAPI(const std::string& nbAPI,
                                                    std::shared_ptr<OpenAPIValidator> validator,
                                                    const std::string& token,
                                                    sdk::plugin::RefreshFunc refreshFunc);

class cloudFoundryAPI : public CloudFoundryAPI {
 public:
  cloudFoundryAPI(std::string apiURL_, std::shared_ptr<OpenAPIValidator> validator_,
                  const std::string& token, sdk::plugin::RefreshFunc refreshFunc);

  std::string GetAPIURL() override { return apiURL; }
  void SetAPIURL(const std::string& url) override { apiURL = url; }
  void EnableHTTP() override { urlProtocol = "http://"; }
  void DisableHTTP() override { urlProtocol = "https://"; }

  TokenWrapper& tokenWrapper() { return request; }

 private:
  std::string apiURL;
  std::shared_ptr<OpenAPIValidator> validator;
  TokenWrapper request;
  std::string urlProtocol = "https://";
};

}  // namespace plugin::api
