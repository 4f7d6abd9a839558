#pragma once
// What a command reads of the host's state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/configuration/core_config.h"
#include "sdk/error.h"
#include "sdk/plugin/models.h"

namespace sdk::plugin {

class PluginConfig;  // the plug-in's own settings store (plugin_config.h)

/// A token renewal: the new Authorization value, or why it failed.
using RefreshFunc = std::function<Result<std::string>()>;

class PluginContext {
 public:
  virtual ~PluginContext() = default;

  virtual std::string APIEndpoint() = 0;
  virtual std::string APIVersion() = 0;
  virtual bool HasAPIEndpoint() = 0;
  virtual std::string Region() = 0;
  virtual std::string AuthenticationEndpoint() = 0;
  virtual std::string DopplerEndpoint() = 0;
  virtual std::string LoggregatorEndpoint() = 0;
  virtual std::string UAAEndpoint() = 0;
  virtual std::string UAAToken() = 0;
  virtual std::string UAARefreshToken() = 0;
  virtual Result<std::string> RefreshUAAToken() = 0;
  virtual std::string IAMToken() = 0;
  virtual std::string IAMRefreshToken() = 0;
  virtual Result<std::string> RefreshIAMToken() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual std::string UserEmail() = 0;
  virtual std::string UserGUID() = 0;
  virtual std::string Username() = 0;
  virtual std::string AccountID() = 0;
  virtual models::Organization CurrentOrg() = 0;
  virtual bool HasOrganization() = 0;
  virtual models::Space CurrentSpace() = 0;
  virtual bool HasSpace() = 0;
  virtual std::string Locale() = 0;
  virtual bool IsSSLDisabled() = 0;
  virtual std::string Trace() = 0;
  virtual std::string ColorEnabled() = 0;
  virtual int HTTPTimeout() = 0;
  virtual std::string CommandNamespace() = 0;
  virtual std::string PluginDirectory() = 0;
  virtual sdk::plugin::PluginConfig& PluginConfig() = 0;
};

/// The context over the combined core configuration; `coreConfig` is shared, not owned.
std::unique_ptr<PluginContext> NewPluginContext(const std::string& pluginName,
                                                configuration::ReadWriter& coreConfig);

}  // namespace sdk::plugin
