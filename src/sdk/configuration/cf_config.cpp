#include "sdk/configuration/cf_config.h"

#include <nlohmann/json.hpp>

#include "sdk/configuration/json_fields.h"
#include "sdk/configuration/persistor.h"
#include "sdk/configuration/read_document.h"
#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

using json = nlohmann::ordered_json;

json quotaToJSON(const CFQuotaData& q) {
  json out = json::object();
  if (!q.GUID.empty()) out["guid"] = q.GUID;
  out["name"] = q.Name;
  out["memory_limit"] = q.MemoryLimit;
  out["instance_memory_limit"] = q.InstanceMemoryLimit;
  out["total_routes"] = q.TotalRoutes;
  out["total_services"] = q.TotalServices;
  out["non_basic_services_allowed"] = q.NonBasicServicesAllowed;
  out["app_instance_limit"] = q.AppInstanceLimit;
  if (!q.TotalReservedRoutePorts.empty()) {
    // Held as the number's text; it was a valid JSON number when read.
    auto number = json::parse(q.TotalReservedRoutePorts, nullptr, false);
    if (number.is_number()) out["total_reserved_route_ports"] = std::move(number);
  }
  return out;
}

void quotaFromJSON(RecordDecoder& dec, const json& in, CFQuotaData& q) {
  dec.Field(in, "guid", q.GUID);
  dec.Field(in, "name", q.Name);
  dec.Field(in, "memory_limit", q.MemoryLimit);
  dec.Field(in, "instance_memory_limit", q.InstanceMemoryLimit);
  dec.Field(in, "total_routes", q.TotalRoutes);
  dec.Field(in, "total_services", q.TotalServices);
  dec.Field(in, "non_basic_services_allowed", q.NonBasicServicesAllowed);
  dec.Field(in, "app_instance_limit", q.AppInstanceLimit);
  auto it = in.find("total_reserved_route_ports");
  if (it == in.end() || it->is_null()) return;
  if (it->is_number()) {
    q.TotalReservedRoutePorts = it->dump();
  } else if (it->is_string() && json::parse(it->get<std::string>(), nullptr, false).is_number()) {
    q.TotalReservedRoutePorts = it->get<std::string>();
  } else {
    dec.FailAt("total_reserved_route_ports",
               "json: cannot unmarshal " + std::string(it->type_name()) +
                   " into field QuotaDefinition.total_reserved_route_ports of type number");
  }
}

// Fills `d` from an object (or null); `dec` collects the mismatches.
void fromJSON(const json& in, CFConfigData& d, RecordDecoder& dec) {
  dec.Field(in, "ConfigVersion", d.ConfigVersion);
  dec.Field(in, "Target", d.Target);
  dec.Field(in, "APIVersion", d.APIVersion);
  dec.Field(in, "AuthorizationEndpoint", d.AuthorizationEndpoint);
  dec.Field(in, "LoggregatorEndPoint", d.LoggregatorEndPoint);
  dec.Field(in, "DopplerEndPoint", d.DopplerEndPoint);
  dec.Field(in, "UaaEndpoint", d.UaaEndpoint);
  dec.Field(in, "RoutingAPIEndpoint", d.RoutingAPIEndpoint);
  dec.Field(in, "AccessToken", d.AccessToken);
  dec.Field(in, "UAAOAuthClient", d.UAAOAuthClient);
  dec.Field(in, "UAAOAuthClientSecret", d.UAAOAuthClientSecret);
  dec.Field(in, "SSHOAuthClient", d.SSHOAuthClient);
  dec.Field(in, "RefreshToken", d.RefreshToken);
  if (const json* org = dec.Object(in, "OrganizationFields")) {
    RecordDecoder od = dec.Nested("OrganizationFields", "OrganizationFields");
    od.Field(*org, "GUID", d.OrganizationFields.GUID);
    od.Field(*org, "Name", d.OrganizationFields.Name);
    if (const json* quota = od.Object(*org, "QuotaDefinition")) {
      RecordDecoder qd = od.Nested("QuotaDefinition", "QuotaDefinition");
      quotaFromJSON(qd, *quota, d.OrganizationFields.QuotaDefinition);
      od.Absorb(qd);
    }
    dec.Absorb(od);
  }
  if (const json* space = dec.Object(in, "SpaceFields")) {
    RecordDecoder sd = dec.Nested("SpaceFields", "SpaceFields");
    sd.Field(*space, "GUID", d.SpaceFields.GUID);
    sd.Field(*space, "Name", d.SpaceFields.Name);
    sd.Field(*space, "AllowSSH", d.SpaceFields.AllowSSH);
    dec.Absorb(sd);
  }
  dec.Field(in, "SSLDisabled", d.SSLDisabled);
  dec.Field(in, "AsyncTimeout", d.AsyncTimeout);
  dec.Field(in, "Trace", d.Trace);
  dec.Field(in, "ColorEnabled", d.ColorEnabled);
  dec.Field(in, "Locale", d.Locale);
  dec.Field(in, "PluginRepos", d.PluginRepos);
  dec.Field(in, "MinCLIVersion", d.MinCLIVersion);
  dec.Field(in, "MinRecommendedCLIVersion", d.MinRecommendedCLIVersion);
}

// Every member the record can write, the optional ones included.
const json& cfShape() {
  static const json shape = [] {
    CFConfigData full;
    full.OrganizationFields.QuotaDefinition.GUID = "guid";
    full.OrganizationFields.QuotaDefinition.TotalReservedRoutePorts = "0";
    full.PluginRepos.emplace(1);
    return CFConfigToJSON(full);
  }();
  return shape;
}

std::string parentDir(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class cfDiskPersistor : public CFConfigPersistor {
 public:
  explicit cfDiskPersistor(std::string filePath)
      : file_(filePath), filePath_(std::move(filePath)) {}

  bool Exists() override { return sdk::files::FileExists(filePath_); }

  Status Load(json& data) override {
    if (auto err = sdk::files::MkdirAll(parentDir(filePath_), 0700)) return err;
    return file_.Load(data);
  }

  Status Save(const json& data) override {
    if (auto err = sdk::files::MkdirAll(parentDir(filePath_), 0700)) return err;
    return file_.Save(data);
  }

  // A file of its own beside the session file: the session file itself is
  // replaced by every save, and a lock on the replaced file would guard
  // nothing. A few seconds cover a renewal on any working link; a process
  // that holds the lock longer is stuck, and is not waited for.
  Result<sdk::files::FileLock> Lock() override {
    return sdk::files::FileLock::Acquire(filePath_ + ".lock", std::chrono::seconds(5));
  }

 private:
  DiskPersistor file_;
  std::string filePath_;
};

}  // namespace

std::string CFCommunityRepoURL() { return "https://cf-plugins.nimbra.cloud"; }

json CFConfigToJSON(const CFConfigData& d) {
  json org = json::object();
  org["GUID"] = d.OrganizationFields.GUID;
  org["Name"] = d.OrganizationFields.Name;
  org["QuotaDefinition"] = quotaToJSON(d.OrganizationFields.QuotaDefinition);

  json space = json::object();
  space["GUID"] = d.SpaceFields.GUID;
  space["Name"] = d.SpaceFields.Name;
  space["AllowSSH"] = d.SpaceFields.AllowSSH;

  json out = json::object();
  out["ConfigVersion"] = d.ConfigVersion;
  out["Target"] = d.Target;
  out["APIVersion"] = d.APIVersion;
  out["AuthorizationEndpoint"] = d.AuthorizationEndpoint;
  out["LoggregatorEndPoint"] = d.LoggregatorEndPoint;
  out["DopplerEndPoint"] = d.DopplerEndPoint;
  out["UaaEndpoint"] = d.UaaEndpoint;
  out["RoutingAPIEndpoint"] = d.RoutingAPIEndpoint;
  out["AccessToken"] = d.AccessToken;
  out["UAAOAuthClient"] = d.UAAOAuthClient;
  out["UAAOAuthClientSecret"] = d.UAAOAuthClientSecret;
  out["SSHOAuthClient"] = d.SSHOAuthClient;
  out["RefreshToken"] = d.RefreshToken;
  out["OrganizationFields"] = std::move(org);
  out["SpaceFields"] = std::move(space);
  out["SSLDisabled"] = d.SSLDisabled;
  out["AsyncTimeout"] = d.AsyncTimeout;
  out["Trace"] = d.Trace;
  out["ColorEnabled"] = d.ColorEnabled;
  out["Locale"] = d.Locale;
  out["PluginRepos"] = PluginReposToJSON(d.PluginRepos);
  out["MinCLIVersion"] = d.MinCLIVersion;
  out["MinRecommendedCLIVersion"] = d.MinRecommendedCLIVersion;
  return out;
}

std::shared_ptr<CFConfigPersistor> NewCFConfigDiskPersistor(std::string filePath) {
  return std::make_shared<cfDiskPersistor>(std::move(filePath));
}

CFConfigStore::CFConfigStore(std::shared_ptr<CFConfigPersistor> persistor, ErrorHandler errHandler)
    : persistor_(std::move(persistor)), errHandler_(std::move(errHandler)) {
  data_.UAAOAuthClient = "cf";
  if (!persistor_->Exists()) {
    data_.PluginRepos =
        std::vector<sdk::models::PluginRepo>{{kCFCommunityRepoName, CFCommunityRepoURL()}};
  }
}

CFConfigStore::~CFConfigStore() = default;

std::optional<Error> CFConfigStore::load() {
  try {
    json raw;
    Status err = persistor_->Load(raw);
    if (!err) err = NotARecord(raw, "CFConfigData");
    if (!err) {
      // A member of an unexpected type reads as unset and stays in the file
      // as it is: the rest of the session is still good.
      RecordDecoder dec("CFConfigData");
      fromJSON(raw, data_, dec);
      if (data_.ConfigVersion != kCFConfigVersion) {
        // Another format version reads as no session at all; its file stays
        // as it is until a setter writes version 3.
        data_ = CFConfigData{};
        return std::nullopt;
      }
      read_ = std::make_unique<ReadDocument>(
          std::move(raw), [loaded = data_] { return CFConfigToJSON(loaded); }, dec.Unread(),
          cfShape);
      return std::nullopt;
    }
    switch (err->GetKind()) {
      case Error::Kind::NotExist:
      case Error::Kind::Empty:
        // Nothing to lose: start the file with what the store holds.
        data_.ConfigVersion = kCFConfigVersion;
        return persistor_->Save(CFConfigToJSON(data_));
      case Error::Kind::Malformed:
        // Likely the host's own write cut short: the host mends its file.
        // Until then the session reads as logged out and the file stays.
        damaged_ = err;
        return std::nullopt;
      case Error::Kind::PermissionDenied:
        return err;
      case Error::Kind::Generic:
        break;
    }
    damaged_ = err;
    return err;
  } catch (const std::exception& e) {
    return Error(JSONErrorText(e));
  }
}

// The caller holds the lock; the handler runs once the flag is set, so a
// handler that throws never causes a second load.
void CFConfigStore::ensureLoaded() {
  std::optional<Error> failure;
  std::call_once(initOnce_, [&] { failure = load(); });
  if (failure && errHandler_) errHandler_(*failure);
}

void CFConfigStore::save() {
  data_.ConfigVersion = kCFConfigVersion;
  Status err = damaged_;
  try {
    if (!err) {
      json record = CFConfigToJSON(data_);
      err = persistor_->Save(read_ ? read_->Rewrite(record) : record);
    }
  } catch (const std::exception& e) {
    err = Error(JSONErrorText(e));
  }
  if (err && errHandler_) errHandler_(*err);
}

bool CFConfigStore::TakeNewerTokens() {
  std::unique_lock guard(lock_);
  ensureLoaded();
  try {
    json raw;
    if (persistor_->Load(raw) || !raw.is_object()) return false;
    CFConfigData stored;
    RecordDecoder dec("CFConfigData");
    fromJSON(raw, stored, dec);
    if (stored.ConfigVersion != kCFConfigVersion || stored.AccessToken.empty() ||
        stored.RefreshToken == data_.RefreshToken) {
      return false;
    }
    data_.AccessToken = std::move(stored.AccessToken);
    data_.RefreshToken = std::move(stored.RefreshToken);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void CFConfigStore::Close() {
  std::shared_lock guard(lock_);
  ensureLoaded();
}

}  // namespace sdk::configuration
