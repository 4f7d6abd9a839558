/*
 * Reads and changes the Cloud Foundry session by running small lambdas on the store's record. A
 * getter goes through get() and copies its value out under the store's shared lock; a setter goes
 * through set(), which holds the exclusive lock and writes the file before it returns. The first
 * operation of either sort loads the file, and later ones work on the loaded record until ReloadCF
 * puts a new store in place. The identity getters decode the access token on each call instead of
 * reading stored members.
 */
#include "sdk/configuration/cf_config_adapter.h"

#include <nlohmann/json.hpp>

#include "sdk/codec/record_codec.h"
#include "sdk/configuration/host_config.h"

namespace sdk::configuration {

using D = CFConfigData;

// The persistor and the handler are kept beside the store because ReloadCF needs both to build the
// next one.
cfConfigAdapter::cfConfigAdapter(std::shared_ptr<CFConfigPersistor> persistor,
                                 ErrorHandler errHandler, std::unique_ptr<CFConfigStore> store)
    : persistor_(std::move(persistor)),
      errHandler_(std::move(errHandler)),
      store_(std::move(store)) {}

std::unique_ptr<cfConfigAdapter> createCFConfigAdapterFromPersistor(
    std::shared_ptr<CFConfigPersistor> persistor, ErrorHandler errHandler) {
  // The store gets copies here, since both arguments are moved into the adapter by the next
  // statement. Store and adapter thus share one persistor, and a store made by a later reload
  // reads the same file.
  auto store = std::make_unique<CFConfigStore>(persistor, errHandler);
  return std::make_unique<cfConfigAdapter>(std::move(persistor), std::move(errHandler),
                                           std::move(store));
}

std::string cfConfigAdapter::APIEndpoint() {
  // The lambda's return type is a plain string, so the text is copied while the lock is held and
  // no reference into the record escapes. The same holds for the other getters.
  return get([](const D& d) { return d.Target; });
}
// The lambda may capture the argument by reference because Update runs it before returning. When
// the save fails, the error goes to the handler and the record keeps the new value.
void cfConfigAdapter::SetAPIEndpoint(const std::string& v) {
  set([&](D& d) { d.Target = v; });
}
std::string cfConfigAdapter::APIVersion() {
  return get([](const D& d) { return d.APIVersion; });
}
void cfConfigAdapter::SetAPIVersion(const std::string& v) {
  set([&](D& d) { d.APIVersion = v; });
}
std::string cfConfigAdapter::AuthenticationEndpoint() {
  return get([](const D& d) { return d.AuthorizationEndpoint; });
}
void cfConfigAdapter::SetAuthenticationEndpoint(const std::string& v) {
  set([&](D& d) { d.AuthorizationEndpoint = v; });
}
std::string cfConfigAdapter::LoggregatorEndpoint() {
  return get([](const D& d) { return d.LoggregatorEndPoint; });
}
void cfConfigAdapter::SetLoggregatorEndpoint(const std::string& v) {
  set([&](D& d) { d.LoggregatorEndPoint = v; });
}
std::string cfConfigAdapter::DopplerEndpoint() {
  return get([](const D& d) {
    // The fallback is worked out on each call and not stored, so it follows a later change of the
    // logging endpoint.
    if (!d.DopplerEndPoint.empty()) return d.DopplerEndPoint;
    std::string endpoint = d.LoggregatorEndPoint;
    static const std::string from = "loggregator";
    auto pos = endpoint.find(from);
    if (pos != std::string::npos) endpoint.replace(pos, from.size(), "doppler");
    return endpoint;
  });
}
void cfConfigAdapter::SetDopplerEndpoint(const std::string& v) {
  set([&](D& d) { d.DopplerEndPoint = v; });
}
std::string cfConfigAdapter::UAAEndpoint() {
  return get([](const D& d) { return d.UaaEndpoint; });
}
void cfConfigAdapter::SetUAAEndpoint(const std::string& v) {
  set([&](D& d) { d.UaaEndpoint = v; });
}
std::string cfConfigAdapter::RoutingAPIEndpoint() {
  return get([](const D& d) { return d.RoutingAPIEndpoint; });
}
void cfConfigAdapter::SetRoutingAPIEndpoint(const std::string& v) {
  set([&](D& d) { d.RoutingAPIEndpoint = v; });
}
std::string cfConfigAdapter::SSHOAuthClient() {
  return get([](const D& d) { return d.SSHOAuthClient; });
}
void cfConfigAdapter::SetSSHOAuthClient(const std::string& v) {
  set([&](D& d) { d.SSHOAuthClient = v; });
}
std::string cfConfigAdapter::UAAToken() {
  return get([](const D& d) { return d.AccessToken; });
}
void cfConfigAdapter::SetUAAToken(const std::string& v) {
  set([&](D& d) { d.AccessToken = v; });
}
std::string cfConfigAdapter::UAARefreshToken() {
  return get([](const D& d) { return d.RefreshToken; });
}
// Calling this after SetUAAToken saves twice, and between the two saves the file pairs a new token
// with an old one. SetUAATokens avoids that.
void cfConfigAdapter::SetUAARefreshToken(const std::string& v) {
  set([&](D& d) { d.RefreshToken = v; });
}
void cfConfigAdapter::SetUAATokens(const std::string& access, const std::string& refresh) {
  set([&](D& d) {
    // Both members change under one hold of the exclusive lock, so a concurrent reader of the
    // record cannot meet a mixed pair.
    d.AccessToken = access;
    d.RefreshToken = refresh;
  });
}
std::string cfConfigAdapter::MinCFCLIVersion() {
  return get([](const D& d) { return d.MinCLIVersion; });
}
void cfConfigAdapter::SetMinCFCLIVersion(const std::string& v) {
  set([&](D& d) { d.MinCLIVersion = v; });
}
std::string cfConfigAdapter::MinRecommendedCFCLIVersion() {
  return get([](const D& d) { return d.MinRecommendedCLIVersion; });
}
void cfConfigAdapter::SetMinRecommendedCFCLIVersion(const std::string& v) {
  set([&](D& d) { d.MinRecommendedCLIVersion = v; });
}
bool cfConfigAdapter::IsSSLDisabled() {
  return get([](const D& d) { return d.SSLDisabled; });
}
void cfConfigAdapter::SetSSLDisabled(bool v) {
  set([&](D& d) { d.SSLDisabled = v; });
}
std::string cfConfigAdapter::Trace() {
  return get([](const D& d) { return d.Trace; });
}
void cfConfigAdapter::SetTrace(const std::string& v) {
  set([&](D& d) { d.Trace = v; });
}
std::string cfConfigAdapter::ColorEnabled() {
  return get([](const D& d) { return d.ColorEnabled; });
}
void cfConfigAdapter::SetColorEnabled(const std::string& v) {
  set([&](D& d) { d.ColorEnabled = v; });
}
std::string cfConfigAdapter::Locale() {
  return get([](const D& d) { return d.Locale; });
}
void cfConfigAdapter::SetLocale(const std::string& v) {
  set([&](D& d) { d.Locale = v; });
}

sdk::models::OrganizationFields cfConfigAdapter::OrganizationFields() {
  // The record's TotalReservedRoutePorts is not copied to the result, which is why a value read
  // here and set again loses it.
  return get([](const D& d) {
    const auto& org = d.OrganizationFields;
    const auto& q = org.QuotaDefinition;
    sdk::models::OrganizationFields out;
    out.GUID = org.GUID;
    out.Name = org.Name;
    out.QuotaDefinition.GUID = q.GUID;
    out.QuotaDefinition.Name = q.Name;
    out.QuotaDefinition.MemoryLimitInMB = q.MemoryLimit;
    out.QuotaDefinition.InstanceMemoryLimitInMB = q.InstanceMemoryLimit;
    out.QuotaDefinition.RoutesLimit = q.TotalRoutes;
    out.QuotaDefinition.ServicesLimit = q.TotalServices;
    out.QuotaDefinition.NonBasicServicesAllowed = q.NonBasicServicesAllowed;
    out.QuotaDefinition.AppInstanceLimit = q.AppInstanceLimit;
    return out;
  });
}

void cfConfigAdapter::SetOrganizationFields(const sdk::models::OrganizationFields& v) {
  // Starts from an empty record instead of the stored one: TotalReservedRoutePorts stays empty and
  // so is omitted from the file. An empty quota GUID is omitted likewise.
  CFOrganizationData org;
  org.GUID = v.GUID;
  org.Name = v.Name;
  auto& q = org.QuotaDefinition;
  q.GUID = v.QuotaDefinition.GUID;
  q.Name = v.QuotaDefinition.Name;
  q.MemoryLimit = v.QuotaDefinition.MemoryLimitInMB;
  q.InstanceMemoryLimit = v.QuotaDefinition.InstanceMemoryLimitInMB;
  q.TotalRoutes = v.QuotaDefinition.RoutesLimit;
  q.TotalServices = v.QuotaDefinition.ServicesLimit;
  q.NonBasicServicesAllowed = v.QuotaDefinition.NonBasicServicesAllowed;
  q.AppInstanceLimit = v.QuotaDefinition.AppInstanceLimit;
  set([&](D& d) { d.OrganizationFields = org; });
}

sdk::models::SpaceFields cfConfigAdapter::SpaceFields() {
  return get([](const D& d) { return d.SpaceFields; });
}
void cfConfigAdapter::SetSpaceFields(const sdk::models::SpaceFields& v) {
  set([&](D& d) { d.SpaceFields = v; });
}

bool cfConfigAdapter::HasAPIEndpoint() {
  // A target alone is not enough; the API version must be known too.
  return get([](const D& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
}
bool cfConfigAdapter::HasOrganization() {
  return get([](const D& d) {
    return !d.OrganizationFields.GUID.empty() && !d.OrganizationFields.Name.empty();
  });
}
bool cfConfigAdapter::HasSpace() {
  return get([](const D& d) { return !d.SpaceFields.GUID.empty() && !d.SpaceFields.Name.empty(); });
}
bool cfConfigAdapter::IsLoggedIn() {
  return get([](const D& d) { return !d.AccessToken.empty(); });
}

// Any failure gives empty texts for all claims, so a token whose claims hold a
// wrong type yields no partial identity.
std::string cfConfigAdapter::claim(const char* name) {
  // UAAToken releases the lock before the decoding starts. The claims belong to the token of that
  // moment, so two claim calls around a renewal may read different tokens.
  auto claims = DecodeTokenClaims(UAAToken());
  if (!claims) return "";
  try {
    sdk::codec::Json doc;
    // Parse gives a true value on failure, so this covers both broken JSON and JSON that is not an
    // object.
    if (sdk::codec::Parse(*claims, doc) || !doc.is_object()) return "";
    std::string wanted;
    // The loop checks all three claims whichever is wanted, and returns only after the last. With
    // {"user_name":"dev","user_id":7}, a call for "user_name" finds "dev" but still gives "" once
    // it meets the number.
    for (const char* key : {"user_name", "email", "user_id"}) {
      auto it = doc.find(key);
      // An absent or null claim is no error: it reads as empty and the others stay usable.
      if (it == doc.end() || it->is_null()) continue;
      if (!it->is_string()) return "";
      if (std::string(key) == name) wanted = it->get<std::string>();
    }
    return wanted;
  } catch (const std::exception&) {
    return "";
  }
}

std::string cfConfigAdapter::Username() { return claim("user_name"); }
std::string cfConfigAdapter::UserEmail() { return claim("email"); }
std::string cfConfigAdapter::UserGUID() { return claim("user_id"); }

void cfConfigAdapter::ReloadCF() {
  // Close makes the old store load if nothing has used it yet, so a missing file is created before
  // the new store's constructor asks whether it exists.
  store_->Close();
  // Changes that could not be saved lived only in the old record and are lost here.
  store_ = std::make_unique<CFConfigStore>(persistor_, errHandler_);
}

void cfConfigAdapter::ClearSession() {
  set([](D& d) {
    // One Update covers the whole sign-out, so the file is written once and never holds a session
    // that is only partly cleared by this call.
    d.AccessToken.clear();
    d.RefreshToken.clear();
    d.OrganizationFields = CFOrganizationData{};
    d.SpaceFields = sdk::models::SpaceFields{};
  });
}

}  // namespace sdk::configuration
