#pragma once
// The combined core configuration: the Cloud Foundry session file and the host
// configuration file behind one reader/writer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/configuration/models.h"
#include "sdk/error.h"
#include "sdk/files/files.h"

namespace sdk::configuration {

/// Receives every load and save failure of a configuration store.
using ErrorHandler = std::function<void(const Error&)>;

class Persistor;          // persistor.h
class CFConfigPersistor;  // cf_config.h

class Reader {
 public:
  virtual ~Reader() = default;

  virtual sdk::models::Account Account() = 0;
  virtual std::string APIEndpoint() = 0;
  virtual std::string APIVersion() = 0;
  virtual std::string AuthenticationEndpoint() = 0;
  virtual std::string CLIInfoEndpoint() = 0;
  virtual bool CheckCLIVersionDisabled() = 0;
  virtual std::string ColorEnabled() = 0;
  virtual std::string DopplerEndpoint() = 0;
  virtual int HTTPTimeout() = 0;
  virtual bool HasAPIEndpoint() = 0;
  virtual bool HasAccount() = 0;
  virtual bool HasOrganization() = 0;
  virtual bool HasSpace() = 0;
  virtual std::string IAMRefreshToken() = 0;
  virtual std::string IAMToken() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual bool IsSSLDisabled() = 0;
  virtual std::string Locale() = 0;
  virtual std::string LoggregatorEndpoint() = 0;
  virtual std::string MinCFCLIVersion() = 0;
  virtual std::string MinRecommendedCFCLIVersion() = 0;
  virtual sdk::models::OrganizationFields OrganizationFields() = 0;
  /// The first repository whose name matches ignoring case.
  virtual std::optional<sdk::models::PluginRepo> PluginRepo(const std::string& name) = 0;
  virtual std::vector<sdk::models::PluginRepo> PluginRepos() = 0;
  virtual std::string Region() = 0;
  virtual std::string RoutingAPIEndpoint() = 0;
  virtual std::string SSHOAuthClient() = 0;
  virtual sdk::models::SpaceFields SpaceFields() = 0;
  virtual std::string Trace() = 0;
  virtual std::string UAAEndpoint() = 0;
  virtual std::string UAARefreshToken() = 0;
  virtual std::string UAAToken() = 0;
  virtual bool UsageStatsDisabled() = 0;
  virtual std::string UserEmail() = 0;
  virtual std::string UserGUID() = 0;
  virtual std::string Username() = 0;
};

class ReadWriter : public Reader {
 public:
  virtual void ClearAPIInfo() = 0;
  virtual void ClearSession() = 0;
  virtual void ReloadCF() = 0;
  virtual void UnSetPluginRepo(const std::string& name) = 0;

  virtual void SetAPIEndpoint(const std::string& v) = 0;
  virtual void SetAPIVersion(const std::string& v) = 0;
  virtual void SetAccount(const sdk::models::Account& v) = 0;
  virtual void SetAuthenticationEndpoint(const std::string& v) = 0;
  virtual void SetCLIInfoEndpoint(const std::string& v) = 0;
  virtual void SetCheckCLIVersionDisabled(bool v) = 0;
  virtual void SetColorEnabled(const std::string& v) = 0;
  virtual void SetDopplerEndpoint(const std::string& v) = 0;
  virtual void SetHTTPTimeout(int v) = 0;
  virtual void SetIAMRefreshToken(const std::string& v) = 0;
  virtual void SetIAMToken(const std::string& v) = 0;
  virtual void SetLocale(const std::string& v) = 0;
  virtual void SetLoggregatorEndpoint(const std::string& v) = 0;
  virtual void SetMinCFCLIVersion(const std::string& v) = 0;
  virtual void SetMinRecommendedCFCLIVersion(const std::string& v) = 0;
  virtual void SetOrganizationFields(const sdk::models::OrganizationFields& v) = 0;
  virtual void SetPluginRepo(const sdk::models::PluginRepo& v) = 0;
  virtual void SetRegion(const std::string& v) = 0;
  virtual void SetRoutingAPIEndpoint(const std::string& v) = 0;
  virtual void SetSSHOAuthClient(const std::string& v) = 0;
  virtual void SetSSLDisabled(bool v) = 0;
  virtual void SetSpaceFields(const sdk::models::SpaceFields& v) = 0;
  virtual void SetTrace(const std::string& v) = 0;
  virtual void SetUAAEndpoint(const std::string& v) = 0;
  virtual void SetUAARefreshToken(const std::string& v) = 0;
  virtual void SetUAAToken(const std::string& v) = 0;
  virtual void SetUsageStatsDisabled(bool v) = 0;

  /// The two tokens of a sign-in, written in one save of their file, so the
  /// file never holds a new access token beside a spent refresh token.
  virtual void SetUAATokens(const std::string& access, const std::string& refresh) = 0;
  virtual void SetIAMTokens(const std::string& access, const std::string& refresh) = 0;
  /// The two tokens of a renewal. This configuration holds them from now on;
  /// their file takes them, in one save, only while it still names the login
  /// this configuration read: for the Cloud Foundry file the same token
  /// endpoints, target and user, for the host file the same region, user
  /// and account (a token that names no user leaves the rest to decide). A
  /// file that another login has taken since is left as it is: this
  /// command's tokens are not that login's.
  virtual void SetRenewedUAATokens(const std::string& access, const std::string& refresh) = 0;
  virtual void SetRenewedIAMTokens(const std::string& access, const std::string& refresh) = 0;

  /// The advisory lock of the Cloud Foundry session file, held by a renewal
  /// so that processes of the same user renew one after another. An error
  /// when it cannot be had within a few seconds (a read-only folder, a stuck
  /// process): the renewal then goes ahead without it.
  virtual Result<sdk::files::FileLock> LockUAASession() = 0;
  /// Reads the Cloud Foundry session file again: when another process of the
  /// same login (as for SetRenewedUAATokens) stored a new token pair there
  /// since this configuration read it, takes that pair in and returns true.
  virtual bool TakeNewerUAATokens() = 0;
};

/// Both configuration files at their standard places (see config_helpers).
std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler errHandler);
std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath,
                                                  const std::string& nbConfigPath,
                                                  ErrorHandler errHandler);
/// Over any file access, for tests and for callers with their own stores.
std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<CFConfigPersistor> cfPersistor, std::shared_ptr<Persistor> nbPersistor,
    ErrorHandler errHandler);

}  // namespace sdk::configuration
