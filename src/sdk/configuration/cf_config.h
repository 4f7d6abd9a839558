#pragma once
// The Cloud Foundry configuration store: the session file that the host shares
// with the Cloud Foundry tooling, in format version 3.

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/codec/record_codec.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/models.h"
#include "sdk/error.h"
#include "sdk/files/files.h"

namespace sdk::configuration {

/// The only format version the store accepts; it always writes this one.
inline constexpr int kCFConfigVersion = 3;
inline constexpr const char* kCFCommunityRepoName = "CF-Community";
/// The Cloud Foundry community plug-in repository of a new file.
std::string CFCommunityRepoURL();

/// The organisation's quota as the file holds it (lower-case keys).
struct CFQuotaData {
  std::string GUID;  // omitted from the file when empty
  std::string Name;
  int64_t MemoryLimit = 0;
  int64_t InstanceMemoryLimit = 0;
  int TotalRoutes = 0;
  int TotalServices = 0;
  bool NonBasicServicesAllowed = false;
  int AppInstanceLimit = 0;
  /// A JSON number kept as its text; omitted from the file when empty.
  std::string TotalReservedRoutePorts;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("guid", sdk::codec::OmitWhenEmpty(r.GUID));
    v("name", r.Name);
    v("memory_limit", r.MemoryLimit);
    v("instance_memory_limit", r.InstanceMemoryLimit);
    v("total_routes", r.TotalRoutes);
    v("total_services", r.TotalServices);
    v("non_basic_services_allowed", r.NonBasicServicesAllowed);
    v("app_instance_limit", r.AppInstanceLimit);
    v("total_reserved_route_ports", sdk::codec::AsNumberText(r.TotalReservedRoutePorts));
  }
};

struct CFOrganizationData {
  std::string GUID;
  std::string Name;
  CFQuotaData QuotaDefinition;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("GUID", r.GUID);
    v("Name", r.Name);
    v("QuotaDefinition", r.QuotaDefinition);
  }
};

/// The content of the Cloud Foundry configuration file; the JSON keys are the
/// field names, written in this order.
struct CFConfigData {
  int ConfigVersion = 0;
  std::string Target;
  std::string APIVersion;
  std::string AuthorizationEndpoint;
  std::string LoggregatorEndPoint;
  std::string DopplerEndPoint;
  std::string UaaEndpoint;
  std::string RoutingAPIEndpoint;
  std::string AccessToken;
  std::string UAAOAuthClient;
  std::string UAAOAuthClientSecret;
  std::string SSHOAuthClient;
  std::string RefreshToken;
  CFOrganizationData OrganizationFields;
  sdk::models::SpaceFields SpaceFields;
  bool SSLDisabled = false;
  uint64_t AsyncTimeout = 0;
  std::string Trace;
  std::string ColorEnabled;
  std::string Locale;
  std::optional<std::vector<sdk::models::PluginRepo>> PluginRepos;
  std::string MinCLIVersion;
  std::string MinRecommendedCLIVersion;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("ConfigVersion", r.ConfigVersion);
    v("Target", r.Target);
    v("APIVersion", r.APIVersion);
    v("AuthorizationEndpoint", r.AuthorizationEndpoint);
    v("LoggregatorEndPoint", r.LoggregatorEndPoint);
    v("DopplerEndPoint", r.DopplerEndPoint);
    v("UaaEndpoint", r.UaaEndpoint);
    v("RoutingAPIEndpoint", r.RoutingAPIEndpoint);
    v("AccessToken", r.AccessToken);
    v("UAAOAuthClient", r.UAAOAuthClient);
    v("UAAOAuthClientSecret", r.UAAOAuthClientSecret);
    v("SSHOAuthClient", r.SSHOAuthClient);
    v("RefreshToken", r.RefreshToken);
    v("OrganizationFields", r.OrganizationFields);
    v("SpaceFields", r.SpaceFields);
    v("SSLDisabled", r.SSLDisabled);
    v("AsyncTimeout", r.AsyncTimeout);
    v("Trace", r.Trace);
    v("ColorEnabled", r.ColorEnabled);
    v("Locale", r.Locale);
    v("PluginRepos", r.PluginRepos);
    v("MinCLIVersion", r.MinCLIVersion);
    v("MinRecommendedCLIVersion", r.MinRecommendedCLIVersion);
  }
};

/// How the session file is read: as the host file, in the same wording.
inline constexpr sdk::codec::Rules kSessionFileRules = sdk::codec::FileRules("CFConfigData");

class ReadDocument;  // read_document.h

/// File access of the Cloud Foundry store.
class CFConfigPersistor {
 public:
  virtual ~CFConfigPersistor() = default;
  /// False also when the file cannot be examined.
  virtual bool Exists() = 0;
  /// Makes sure the file's directory exists (0700), then replaces `data`
  /// with the file's JSON value. Errors carry their kind (NotExist,
  /// PermissionDenied, Empty, Malformed), as Persistor::Load.
  virtual Status Load(nlohmann::ordered_json& data) = 0;
  /// Writes the file atomically (0600 when new).
  virtual Status Save(const nlohmann::ordered_json& data) = 0;
  /// The advisory lock that renewals of the session take, waiting a few
  /// seconds at most; an error when there is none to be had.
  virtual Result<sdk::files::FileLock> Lock() { return Error("no lock file"); }
};

std::shared_ptr<CFConfigPersistor> NewCFConfigDiskPersistor(std::string filePath);

/// The store's record, loaded on first use and written whole after every
/// change. Failures go to the error handler; the store stays usable.
///
/// The file is the user's session, shared with the host: a missing or blank
/// file is created at first use, but content that is not a JSON object is
/// never rewritten (the session reads as logged out, and setters report the
/// damage instead of saving), and a rewrite keeps every member of the file
/// that the record does not model, in place.
class CFConfigStore {
 public:
  /// The record starts with the defaults (client "cf", and the community
  /// repository when the file does not exist yet). Nothing is read.
  CFConfigStore(std::shared_ptr<CFConfigPersistor> persistor, ErrorHandler errHandler);
  ~CFConfigStore();

  /// Runs `get` on the record under the shared lock and returns its result.
  template <class F>
  auto Read(F&& get) {
    std::shared_lock guard(lock_);
    ensureLoaded();
    return std::forward<F>(get)(static_cast<const CFConfigData&>(data_));
  }

  /// Runs `change` on the record under the exclusive lock, then saves.
  template <class F>
  void Update(F&& change) {
    std::unique_lock guard(lock_);
    ensureLoaded();
    std::forward<F>(change)(data_);
    save();
  }

  /// Makes sure the file was loaded; nothing else.
  void Close();

  /// Reads the file again for its token pair: when it still names the
  /// record's login (the same token endpoints, target and user) and holds a
  /// refresh token other than the record's (another process renewed the
  /// session since this one loaded it), the record takes that pair, without
  /// saving, and the result is true. Another login's pair is never taken.
  /// Any failure of that reading leaves the record alone.
  bool TakeNewerTokens();

  /// Both tokens of a renewal: the record takes them, and the file only
  /// while it still names the record's login, in one save; a file that
  /// another login has taken since (or that holds no version 3 session) is
  /// left as it is. A file that cannot be read again is not written, and the
  /// failure goes to the error handler.
  void SetRenewedTokens(const std::string& access, const std::string& refresh);

  /// The session file's advisory lock (CFConfigPersistor::Lock).
  Result<sdk::files::FileLock> Lock() { return persistor_->Lock(); }

 private:
  void ensureLoaded();
  std::optional<Error> load();
  void save();

  CFConfigData data_;
  /// The file as read, when it held a version 3 session.
  std::unique_ptr<ReadDocument> read_;
  /// Why the file is not to be rewritten: it holds something other than a
  /// JSON object, or could not be read.
  std::optional<Error> damaged_;
  std::shared_ptr<CFConfigPersistor> persistor_;
  ErrorHandler errHandler_;
  std::once_flag initOnce_;
  std::shared_mutex lock_;
};

}  // namespace sdk::configuration
