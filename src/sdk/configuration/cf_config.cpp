#include "sdk/configuration/cf_config.h"

#include <nlohmann/json.hpp>

#include "sdk/configuration/json_fields.h"
#include "sdk/configuration/persistor.h"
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
    dec.Fail("json: cannot unmarshal " + std::string(it->type_name()) +
             " into field QuotaDefinition.total_reserved_route_ports of type number");
  }
}

Status fromJSON(const json& in, CFConfigData& d) {
  RecordDecoder dec("CFConfigData");
  ExpectObject(dec, in, "CFConfigData");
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
    RecordDecoder od("OrganizationFields");
    od.Field(*org, "GUID", d.OrganizationFields.GUID);
    od.Field(*org, "Name", d.OrganizationFields.Name);
    if (const json* quota = od.Object(*org, "QuotaDefinition")) {
      RecordDecoder qd("QuotaDefinition");
      quotaFromJSON(qd, *quota, d.OrganizationFields.QuotaDefinition);
      if (auto err = qd.Result()) od.Fail(err->Message());
    }
    if (auto err = od.Result()) dec.Fail(err->Message());
  }
  if (const json* space = dec.Object(in, "SpaceFields")) {
    RecordDecoder sd("SpaceFields");
    sd.Field(*space, "GUID", d.SpaceFields.GUID);
    sd.Field(*space, "Name", d.SpaceFields.Name);
    sd.Field(*space, "AllowSSH", d.SpaceFields.AllowSSH);
    if (auto err = sd.Result()) dec.Fail(err->Message());
  }
  dec.Field(in, "SSLDisabled", d.SSLDisabled);
  dec.Field(in, "AsyncTimeout", d.AsyncTimeout);
  dec.Field(in, "Trace", d.Trace);
  dec.Field(in, "ColorEnabled", d.ColorEnabled);
  dec.Field(in, "Locale", d.Locale);
  dec.Field(in, "PluginRepos", d.PluginRepos);
  dec.Field(in, "MinCLIVersion", d.MinCLIVersion);
  dec.Field(in, "MinRecommendedCLIVersion", d.MinRecommendedCLIVersion);
  return dec.Result();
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

std::optional<Error> CFConfigStore::load() {
  try {
    json raw;
    Status err = persistor_->Load(raw);
    if (!err) {
      err = fromJSON(raw, data_);
      // Another format version reads as no session at all; its file stays
      // as it is until a setter writes version 3.
      if (!err && data_.ConfigVersion != kCFConfigVersion) data_ = CFConfigData{};
    }
    if (!err) return std::nullopt;
    if (err->GetKind() == Error::Kind::PermissionDenied) return err;
    // Missing or unreadable content: replace it with what the store holds.
    data_.ConfigVersion = kCFConfigVersion;
    return persistor_->Save(CFConfigToJSON(data_));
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
  Status err;
  try {
    err = persistor_->Save(CFConfigToJSON(data_));
  } catch (const std::exception& e) {
    err = Error(JSONErrorText(e));
  }
  if (err && errHandler_) errHandler_(*err);
}

void CFConfigStore::Close() {
  std::shared_lock guard(lock_);
  ensureLoaded();
}

}  // namespace sdk::configuration
