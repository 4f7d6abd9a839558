/*
 * Presents two separately stored configurations, the Cloud Foundry one and the host's own, as a
 * single ReadWriter. Construction runs in three stages: default paths are worked out, paths become
 * disk persistors, and persistors become the two halves that the combined object owns. Callers can
 * enter at any stage, for instance with their own paths or persistors. After that a call is
 * forwarded to the half that holds the value, and the combined object keeps no configuration
 * values itself.
 */
#include "sdk/configuration/core_config.h"

#include "sdk/configuration/cf_config_adapter.h"
#include "sdk/configuration/config_helpers.h"
#include "sdk/configuration/host_config.h"
#include "sdk/configuration/persistor.h"

namespace sdk::configuration {
namespace {

// Joins the Cloud Foundry half and the host half. Each operation goes to one
// half; the few that touch both take the halves' locks one after the other.
class configRepository : public ReadWriter {
 public:
  // Takes ownership of both halves. Neither pointer is checked here or later, and the methods
  // dereference them directly, so both must be non-null.
  configRepository(std::unique_ptr<cfConfigAdapter> cf, std::unique_ptr<hostConfigRepository> nb)
      : cf_(std::move(cf)), nb_(std::move(nb)) {}

  // Cloud Foundry file.
  std::string APIEndpoint() override { return cf_->APIEndpoint(); }
  std::string APIVersion() override { return cf_->APIVersion(); }
  std::string AuthenticationEndpoint() override { return cf_->AuthenticationEndpoint(); }
  std::string DopplerEndpoint() override { return cf_->DopplerEndpoint(); }
  std::string LoggregatorEndpoint() override { return cf_->LoggregatorEndpoint(); }
  std::string RoutingAPIEndpoint() override { return cf_->RoutingAPIEndpoint(); }
  std::string SSHOAuthClient() override { return cf_->SSHOAuthClient(); }
  std::string UAAEndpoint() override { return cf_->UAAEndpoint(); }
  std::string UAAToken() override { return cf_->UAAToken(); }
  std::string UAARefreshToken() override { return cf_->UAARefreshToken(); }
  bool HasAPIEndpoint() override { return cf_->HasAPIEndpoint(); }
  bool HasOrganization() override { return cf_->HasOrganization(); }
  bool HasSpace() override { return cf_->HasSpace(); }
  bool IsLoggedIn() override { return cf_->IsLoggedIn(); }
  bool IsSSLDisabled() override { return cf_->IsSSLDisabled(); }
  // The return type is written with its namespace because inside this class the bare name
  // OrganizationFields means the method. SpaceFields and Account need the same. The result is
  // returned by value, so changing it has no effect on the configuration until it is passed to the
  // setter.
  sdk::models::OrganizationFields OrganizationFields() override {
    return cf_->OrganizationFields();
  }
  sdk::models::SpaceFields SpaceFields() override { return cf_->SpaceFields(); }
  std::string UserEmail() override { return cf_->UserEmail(); }
  std::string UserGUID() override { return cf_->UserGUID(); }
  std::string Username() override { return cf_->Username(); }
  std::string MinCFCLIVersion() override { return cf_->MinCFCLIVersion(); }
  std::string MinRecommendedCFCLIVersion() override { return cf_->MinRecommendedCFCLIVersion(); }
  // Reaches the Cloud Foundry half only; the host half is left as it is.
  void ReloadCF() override { cf_->ReloadCF(); }

  void SetAPIEndpoint(const std::string& v) override { cf_->SetAPIEndpoint(v); }
  void SetAPIVersion(const std::string& v) override { cf_->SetAPIVersion(v); }
  void SetAuthenticationEndpoint(const std::string& v) override {
    cf_->SetAuthenticationEndpoint(v);
  }
  void SetDopplerEndpoint(const std::string& v) override { cf_->SetDopplerEndpoint(v); }
  void SetLoggregatorEndpoint(const std::string& v) override { cf_->SetLoggregatorEndpoint(v); }
  void SetRoutingAPIEndpoint(const std::string& v) override { cf_->SetRoutingAPIEndpoint(v); }
  void SetSSHOAuthClient(const std::string& v) override { cf_->SetSSHOAuthClient(v); }
  void SetUAAEndpoint(const std::string& v) override { cf_->SetUAAEndpoint(v); }
  void SetUAAToken(const std::string& v) override { cf_->SetUAAToken(v); }
  void SetUAARefreshToken(const std::string& v) override { cf_->SetUAARefreshToken(v); }
  // The pair goes down in one call, which lets the half store both together. Calling the two
  // single setters instead would leave a moment with a new access token beside the old refresh
  // token.
  void SetUAATokens(const std::string& access, const std::string& refresh) override {
    cf_->SetUAATokens(access, refresh);
  }
  // Kept apart from SetUAATokens all the way down, so that the half can tell renewed tokens from
  // newly set ones. Forwarding both to the same method would lose that distinction.
  void SetRenewedUAATokens(const std::string& access, const std::string& refresh) override {
    cf_->SetRenewedUAATokens(access, refresh);
  }
  // The result holds either the file lock or an error and is handed on unchanged, so the caller
  // must check it before relying on the lock. The lock then belongs to the caller, not to this
  // object.
  Result<sdk::files::FileLock> LockUAASession() override { return cf_->LockSession(); }
  bool TakeNewerUAATokens() override { return cf_->TakeNewerUAATokens(); }
  void SetSSLDisabled(bool v) override { cf_->SetSSLDisabled(v); }
  void SetOrganizationFields(const sdk::models::OrganizationFields& v) override {
    cf_->SetOrganizationFields(v);
  }
  void SetSpaceFields(const sdk::models::SpaceFields& v) override { cf_->SetSpaceFields(v); }
  void SetMinCFCLIVersion(const std::string& v) override { cf_->SetMinCFCLIVersion(v); }
  void SetMinRecommendedCFCLIVersion(const std::string& v) override {
    cf_->SetMinRecommendedCFCLIVersion(v);
  }

  // Host file.
  std::string Region() override { return nb_->Region(); }
  std::string IAMToken() override { return nb_->IAMToken(); }
  std::string IAMRefreshToken() override { return nb_->IAMRefreshToken(); }
  sdk::models::Account Account() override { return nb_->Account(); }
  bool HasAccount() override { return nb_->HasAccount(); }
  std::vector<sdk::models::PluginRepo> PluginRepos() override { return nb_->PluginRepos(); }
  std::optional<sdk::models::PluginRepo> PluginRepo(const std::string& name) override {
    return nb_->PluginRepo(name);
  }
  int HTTPTimeout() override { return nb_->HTTPTimeout(); }
  std::string CLIInfoEndpoint() override { return nb_->CLIInfoEndpoint(); }
  bool CheckCLIVersionDisabled() override { return nb_->CheckCLIVersionDisabled(); }
  bool UsageStatsDisabled() override { return nb_->UsageStatsDisabled(); }
  // The Cloud Foundry copies of these three are written but never read here.
  std::string Locale() override { return nb_->Locale(); }
  std::string Trace() override { return nb_->Trace(); }
  std::string ColorEnabled() override { return nb_->ColorEnabled(); }

  void SetRegion(const std::string& v) override { nb_->SetRegion(v); }
  void SetIAMToken(const std::string& v) override { nb_->SetIAMToken(v); }
  void SetIAMRefreshToken(const std::string& v) override { nb_->SetIAMRefreshToken(v); }
  // Same reason as for the UAA pair: one call, so the two IAM tokens need not be seen half
  // replaced.
  void SetIAMTokens(const std::string& access, const std::string& refresh) override {
    nb_->SetIAMTokens(access, refresh);
  }
  void SetRenewedIAMTokens(const std::string& access, const std::string& refresh) override {
    nb_->SetRenewedIAMTokens(access, refresh);
  }
  void SetAccount(const sdk::models::Account& v) override { nb_->SetAccount(v); }
  void SetPluginRepo(const sdk::models::PluginRepo& v) override { nb_->SetPluginRepo(v); }
  void UnSetPluginRepo(const std::string& name) override { nb_->UnSetPluginRepo(name); }
  void SetHTTPTimeout(int v) override { nb_->SetHTTPTimeout(v); }
  void SetCLIInfoEndpoint(const std::string& v) override { nb_->SetCLIInfoEndpoint(v); }
  void SetCheckCLIVersionDisabled(bool v) override { nb_->SetCheckCLIVersionDisabled(v); }
  void SetUsageStatsDisabled(bool v) override { nb_->SetUsageStatsDisabled(v); }

  // Both files.
  void SetLocale(const std::string& v) override {
    // The host half goes first, and it is also the one that Locale() reads. Between the two calls
    // a reader on another thread can already get the new locale while the Cloud Foundry copy still
    // holds the old one. SetTrace and SetColorEnabled work in the same order.
    nb_->SetLocale(v);
    cf_->SetLocale(v);
  }
  void SetTrace(const std::string& v) override {
    nb_->SetTrace(v);
    cf_->SetTrace(v);
  }
  void SetColorEnabled(const std::string& v) override {
    nb_->SetColorEnabled(v);
    cf_->SetColorEnabled(v);
  }
  void ClearSession() override {
    // Both halves have to be cleared, since UAA tokens are kept in one and IAM tokens in the
    // other; dropping either call would leave that half's session in place.
    cf_->ClearSession();
    nb_->ClearSession();
  }
  void ClearAPIInfo() override {
    // The Cloud Foundry side is cleared through the ordinary setter with an empty text, the host
    // side through a method of its own.
    cf_->SetAPIEndpoint("");
    nb_->ClearAPICache();
  }

 private:
  // Each half does its own locking; there is no lock here that spans the two.
  std::unique_ptr<cfConfigAdapter> cf_;
  std::unique_ptr<hostConfigRepository> nb_;
};

}  // namespace

// The persistors arrive as shared pointers, so a caller may keep its own reference to them, while
// the halves built from them belong to the returned object alone.
std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<CFConfigPersistor> cfPersistor, std::shared_ptr<Persistor> nbPersistor,
    ErrorHandler errHandler) {
  // The handler is passed without std::move because the next statement still needs it. Moving it
  // here as well could leave the host half with an emptied handler.
  auto cf = createCFConfigAdapterFromPersistor(std::move(cfPersistor), errHandler);
  auto nb = std::make_unique<hostConfigRepository>(std::move(nbPersistor), std::move(errHandler));
  return std::make_unique<configRepository>(std::move(cf), std::move(nb));
}

// Both paths are plain strings, so swapping them would compile and point each half at the other's
// file: Cloud Foundry comes first, the host second.
std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath,
                                                  const std::string& nbConfigPath,
                                                  ErrorHandler errHandler) {
  return NewCoreConfigFromPersistor(NewCFConfigDiskPersistor(cfConfigPath),
                                    std::make_shared<DiskPersistor>(nbConfigPath),
                                    std::move(errHandler));
}

std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler errHandler) {
  // The environment is read at this moment to fix both paths. With NIMBRA_HOME set to /srv/cfg
  // they are /srv/cfg/.nimbra/.cf/config.json and /srv/cfg/.nimbra/config.json; the shared file
  // name is kept apart by the .cf directory.
  return NewCoreConfigFromPath(CFConfigFilePath(), ConfigFilePath(), std::move(errHandler));
}

}  // namespace sdk::configuration
