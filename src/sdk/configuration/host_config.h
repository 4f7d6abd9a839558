#pragma once
// The host configuration file: the host's own settings and its IAM session.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "sdk/codec/record_codec.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/models.h"
#include "sdk/configuration/persistor.h"

namespace sdk::configuration {

/// Name of the repository entry that a new host configuration file holds.
inline constexpr const char* kDefaultPluginRepoName = "Nimbra";
/// The host's official plug-in repository.
std::string DefaultPluginRepoURL();
/// The CLI information service used while the file names none.
std::string DefaultCLIInfoEndpoint();

/// The content of the host configuration file; the JSON keys are the field
/// names, written in this order.
struct HostConfigData {
  std::string Region;
  std::string IAMToken;
  std::string IAMRefreshToken;
  sdk::models::Account Account;
  /// Absent (written as null) until set; an empty list is written as [].
  std::optional<std::vector<sdk::models::PluginRepo>> PluginRepos;
  std::string Locale;
  std::string Trace;
  std::string ColorEnabled;
  int HTTPTimeout = 0;
  std::string CLIInfoEndpoint;
  bool CheckCLIVersionDisabled = false;
  bool UsageStatsDisabled = false;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("Region", r.Region);
    v("IAMToken", r.IAMToken);
    v("IAMRefreshToken", r.IAMRefreshToken);
    v("Account", r.Account);
    v("PluginRepos", r.PluginRepos);
    v("Locale", r.Locale);
    v("Trace", r.Trace);
    v("ColorEnabled", r.ColorEnabled);
    v("HTTPTimeout", r.HTTPTimeout);
    v("CLIInfoEndpoint", r.CLIInfoEndpoint);
    v("CheckCLIVersionDisabled", r.CheckCLIVersionDisabled);
    v("UsageStatsDisabled", r.UsageStatsDisabled);
  }
};

/// How the host configuration file is read: absent and null members keep the
/// record's value, a member of the wrong type is skipped and the first such
/// mismatch is reported in the host's wording.
inline constexpr sdk::codec::Rules kHostFileRules = sdk::codec::FileRules("HostConfigData");

class ReadDocument;  // read_document.h

/// The in-memory view of the host configuration file. The file is read once,
/// on first use; every writer saves the whole record, keeping in place the
/// members of the file that the record does not model. Load and save
/// failures go to the error handler, never to the caller; a file that could
/// not be read (but exists) is never rewritten, its writers report that
/// failure again instead.
class hostConfigRepository {
 public:
  hostConfigRepository(std::shared_ptr<Persistor> persistor, ErrorHandler onError);
  ~hostConfigRepository();

  /// Runs `get` on the record under the shared lock and returns its result.
  template <class F>
  auto Read(F&& get) {
    std::shared_lock guard(lock_);
    ensureLoaded();
    return std::forward<F>(get)(static_cast<const HostConfigData&>(data_));
  }

  std::string Region();
  std::string IAMToken();
  std::string IAMRefreshToken();
  sdk::models::Account Account();
  bool HasAccount();
  std::vector<sdk::models::PluginRepo> PluginRepos();
  std::optional<sdk::models::PluginRepo> PluginRepo(const std::string& name);
  std::string Locale();
  std::string Trace();
  std::string ColorEnabled();
  int HTTPTimeout();
  std::string CLIInfoEndpoint();
  bool CheckCLIVersionDisabled();
  bool UsageStatsDisabled();

  void SetRegion(const std::string& v);
  void SetIAMToken(const std::string& v);
  void SetIAMRefreshToken(const std::string& v);
  /// Both tokens of a sign-in, in one save.
  void SetIAMTokens(const std::string& access, const std::string& refresh);
  /// Both tokens of a renewal: the record takes them, and the file only
  /// while it still names the record's IAM login (the same region, user and
  /// account), in one save; a file that another login has taken since is
  /// left as it is. A file that cannot be read again is not written, and
  /// the failure goes to the error handler.
  void SetRenewedIAMTokens(const std::string& access, const std::string& refresh);
  void SetAccount(const sdk::models::Account& v);
  /// Appends, even when an entry of that name exists.
  void SetPluginRepo(const sdk::models::PluginRepo& v);
  /// Removes the first entry whose name matches ignoring case; saves either way.
  void UnSetPluginRepo(const std::string& name);
  void SetHTTPTimeout(int v);
  void SetCheckCLIVersionDisabled(bool v);
  void SetCLIInfoEndpoint(const std::string& v);
  void SetUsageStatsDisabled(bool v);
  void SetColorEnabled(const std::string& v);
  void SetLocale(const std::string& v);
  void SetTrace(const std::string& v);
  /// Empties the IAM tokens and the account.
  void ClearSession();
  /// Empties the region.
  void ClearAPICache();

 private:
  template <class F>
  void write(F&& change);
  /// Writes the record; the caller holds the exclusive lock.
  void save();
  void ensureLoaded();
  std::optional<Error> load();

  HostConfigData data_;
  /// The file as read, when it held a JSON object.
  std::unique_ptr<ReadDocument> read_;
  /// Why the file is not to be rewritten.
  std::optional<Error> damaged_;
  std::shared_ptr<Persistor> persistor_;
  std::once_flag initOnce_;
  std::shared_mutex lock_;
  ErrorHandler onError_;
};

struct AccountsInfo {
  std::string AccountID;
  std::string IMSAccountID;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("bss", r.AccountID);
    v("ims", r.IMSAccountID);
  }
};

/// The claims of an IAM access token that the host reads.
struct IAMTokenInfo {
  AccountsInfo Accounts;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("account", r.Accounts);
  }
};

/// Decodes the account claims of an IAM access token in its stored form
/// ("<type> <jwt>"). Never fails: an undecodable token gives empty values.
IAMTokenInfo NewIAMTokenInfo(const std::string& token);

/// The JSON text of the claims segment of a stored access token
/// ("<type> <header>.<claims>.<signature>"), or nothing when it cannot be
/// decoded.
std::optional<std::string> DecodeTokenClaims(const std::string& token);

/// The text claim `name` of a stored access token; empty when the token
/// does not decode, or the claim is missing or not a text.
std::string TokenTextClaim(const std::string& token, const std::string& name);

}  // namespace sdk::configuration
