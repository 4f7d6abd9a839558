#include "sdk/plugin/plugin_context.h"

#include <cstdlib>
#include <utility>

#include "sdk/authentication/authentication.h"
#include "sdk/configuration/config_helpers.h"
#include "sdk/configuration/host_config.h"
#include "sdk/plugin/plugin_config.h"
#include "sdk/rest/client.h"

namespace sdk::plugin {
namespace {

// An environment variable that is unset or set to the empty text counts as absent.
const char* envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

class pluginContext final : public PluginContext {
 public:
  pluginContext(configuration::ReadWriter& coreConfig_,
                std::unique_ptr<sdk::plugin::PluginConfig> pluginConfig_, std::string pluginPath_)
      : coreConfig(coreConfig_),
        pluginConfig(std::move(pluginConfig_)),
        pluginPath(std::move(pluginPath_)) {}

  std::string APIEndpoint() override { return coreConfig.APIEndpoint(); }
  std::string APIVersion() override { return coreConfig.APIVersion(); }
  bool HasAPIEndpoint() override { return coreConfig.HasAPIEndpoint(); }
  std::string Region() override { return coreConfig.Region(); }
  std::string AuthenticationEndpoint() override { return coreConfig.AuthenticationEndpoint(); }
  std::string DopplerEndpoint() override { return coreConfig.DopplerEndpoint(); }
  std::string LoggregatorEndpoint() override { return coreConfig.LoggregatorEndpoint(); }
  std::string UAAEndpoint() override { return coreConfig.UAAEndpoint(); }
  std::string UAAToken() override { return coreConfig.UAAToken(); }
  std::string UAARefreshToken() override { return coreConfig.UAARefreshToken(); }
  std::string IAMToken() override { return coreConfig.IAMToken(); }
  std::string IAMRefreshToken() override { return coreConfig.IAMRefreshToken(); }
  bool IsLoggedIn() override { return coreConfig.IsLoggedIn(); }
  std::string UserEmail() override { return coreConfig.UserEmail(); }
  std::string UserGUID() override { return coreConfig.UserGUID(); }
  std::string Username() override { return coreConfig.Username(); }
  bool HasOrganization() override { return coreConfig.HasOrganization(); }
  bool HasSpace() override { return coreConfig.HasSpace(); }
  std::string Locale() override { return coreConfig.Locale(); }
  bool IsSSLDisabled() override { return coreConfig.IsSSLDisabled(); }
  int HTTPTimeout() override { return coreConfig.HTTPTimeout(); }
  std::string PluginDirectory() override { return pluginPath; }
  sdk::plugin::PluginConfig& PluginConfig() override { return *pluginConfig; }

  models::Organization CurrentOrg() override { return {coreConfig.OrganizationFields()}; }
  models::Space CurrentSpace() override { return {coreConfig.SpaceFields()}; }

  // Each refresh talks through a fresh client: the platform's transport, the
  // host's time limit, no default headers, nothing kept between calls.
  Result<std::string> RefreshUAAToken() override {
    return authentication::NewUAARepository(coreConfig, renewalClient())->RefreshToken();
  }
  Result<std::string> RefreshIAMToken() override {
    return authentication::NewIAMAuthRepository(coreConfig, renewalClient())->RefreshToken();
  }

  std::string AccountID() override {
    const std::string iamToken = coreConfig.IAMToken();
    // An IAM session names its account in the token; the stored account is
    // only the fallback when there is no IAM session at all.
    if (!iamToken.empty()) return configuration::NewIAMTokenInfo(iamToken).Accounts.AccountID;
    return coreConfig.Account().GUID;
  }

  // The configured value is read first in every case, then the environment wins.
  std::string Trace() override {
    std::string value = coreConfig.Trace();
    if (const char* env = envValue("NIMBRA_TRACE")) value = env;
    return value;
  }
  std::string ColorEnabled() override {
    std::string value = coreConfig.ColorEnabled();
    if (const char* env = envValue("NIMBRA_COLOR")) value = env;
    return value;
  }

  std::string CommandNamespace() override {
    const char* env = std::getenv("NIMBRA_PLUGIN_NAMESPACE");
    return env != nullptr ? env : "";
  }

 private:
  // The commands read the same setting for their own clients.
  rest::Client renewalClient() {
    rest::Client client;
    client.Limits = rest::TimeLimits::FromHTTPTimeout(coreConfig.HTTPTimeout());
    return client;
  }

  configuration::ReadWriter& coreConfig;
  std::unique_ptr<sdk::plugin::PluginConfig> pluginConfig;
  const std::string pluginPath;
};

}  // namespace

std::unique_ptr<PluginContext> NewPluginContext(const std::string& pluginName,
                                                configuration::ReadWriter& coreConfig) {
  std::string pluginPath = configuration::PluginDir(pluginName);
  // The store reads its file on first use; nothing on disk is touched here.
  const std::string settingsFile = configuration::JoinPath({pluginPath, "config.json"});
  return std::make_unique<pluginContext>(coreConfig, NewPluginConfig(settingsFile),
                                         std::move(pluginPath));
}

}  // namespace sdk::plugin
