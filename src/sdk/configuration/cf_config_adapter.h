#pragma once
// The Cloud Foundry store under the host SDK's names.

#include <memory>
#include <string>

#include "sdk/configuration/cf_config.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/models.h"

namespace sdk::configuration {

class cfConfigAdapter {
 public:
  cfConfigAdapter(std::shared_ptr<CFConfigPersistor> persistor, ErrorHandler errHandler,
                  std::unique_ptr<CFConfigStore> store);

  std::string APIEndpoint();
  void SetAPIEndpoint(const std::string& v);
  std::string APIVersion();
  void SetAPIVersion(const std::string& v);
  std::string AuthenticationEndpoint();
  void SetAuthenticationEndpoint(const std::string& v);
  std::string LoggregatorEndpoint();
  void SetLoggregatorEndpoint(const std::string& v);
  /// The stored value, or the logging endpoint with its first "loggregator"
  /// turned into "doppler" when none is stored.
  std::string DopplerEndpoint();
  void SetDopplerEndpoint(const std::string& v);
  std::string UAAEndpoint();
  void SetUAAEndpoint(const std::string& v);
  std::string RoutingAPIEndpoint();
  void SetRoutingAPIEndpoint(const std::string& v);
  std::string SSHOAuthClient();
  void SetSSHOAuthClient(const std::string& v);
  /// As stored, type prefix included.
  std::string UAAToken();
  void SetUAAToken(const std::string& v);
  std::string UAARefreshToken();
  void SetUAARefreshToken(const std::string& v);
  /// Both tokens of a sign-in, in one save.
  void SetUAATokens(const std::string& access, const std::string& refresh);
  /// See CFConfigStore::Lock, TakeNewerTokens and SetRenewedTokens.
  Result<sdk::files::FileLock> LockSession() { return store_->Lock(); }
  bool TakeNewerUAATokens() { return store_->TakeNewerTokens(); }
  void SetRenewedUAATokens(const std::string& access, const std::string& refresh) {
    store_->SetRenewedTokens(access, refresh);
  }
  std::string MinCFCLIVersion();
  void SetMinCFCLIVersion(const std::string& v);
  std::string MinRecommendedCFCLIVersion();
  void SetMinRecommendedCFCLIVersion(const std::string& v);
  bool IsSSLDisabled();
  void SetSSLDisabled(bool v);
  std::string Trace();
  void SetTrace(const std::string& v);
  std::string ColorEnabled();
  void SetColorEnabled(const std::string& v);
  std::string Locale();
  void SetLocale(const std::string& v);
  sdk::models::OrganizationFields OrganizationFields();
  /// Drops the reserved route ports that the file may have held.
  void SetOrganizationFields(const sdk::models::OrganizationFields& v);
  sdk::models::SpaceFields SpaceFields();
  void SetSpaceFields(const sdk::models::SpaceFields& v);

  bool HasAPIEndpoint();
  bool HasOrganization();
  bool HasSpace();
  /// A non-empty access token; it is not decoded or checked.
  bool IsLoggedIn();
  std::string Username();
  std::string UserEmail();
  std::string UserGUID();

  /// Drops the loaded record so the next operation reads the file afresh.
  /// Must not run while other threads use the adapter.
  void ReloadCF();
  /// Empties the tokens, the organisation and the space; endpoints stay.
  void ClearSession();

 private:
  template <class F>
  auto get(F&& f) {
    return store_->Read(std::forward<F>(f));
  }
  template <class F>
  void set(F&& f) {
    store_->Update(std::forward<F>(f));
  }
  std::string claim(const char* name);

  std::shared_ptr<CFConfigPersistor> persistor_;
  ErrorHandler errHandler_;
  std::unique_ptr<CFConfigStore> store_;
};

std::unique_ptr<cfConfigAdapter> createCFConfigAdapterFromPersistor(
    std::shared_ptr<CFConfigPersistor> persistor, ErrorHandler errHandler);

}  // namespace sdk::configuration
