/*
 * Stands in for the host's context with values a test can set directly, without configuration
 * files or a server. Getters return the matching field, or an empty or zero value where there is
 * none. State changes through the context in one place only: a UAA refresh counts the call and, if
 * it succeeds, replaces the stored token. An IAM refresh fails regardless of the fields, and
 * asking for the plug-in settings throws.
 */
#pragma once
// A plug-in context over plain fields, for tests of code that only reads the
// host's state. Token refreshes answer with the fields below.

#include <stdexcept>
#include <string>

#include "sdk/plugin/plugin_context.h"

namespace sdk::plugin {

class FakePluginContext : public PluginContext {
 public:
  std::string apiEndpoint;
  std::string uaaToken;
  std::string uaaRefreshToken;
  std::string iamToken;
  std::string iamRefreshToken;
  std::string userGUID;
  bool loggedIn = false;
  models::Organization org;
  models::Space space;
  // Refreshing fails until a test assigns a token here.
  Result<std::string> refreshResult = Error("no refresh in this test");
  // Counts UAA refreshes, failed ones included; IAM refreshes are not counted.
  int refreshCalls = 0;

  /// Logged in with a targeted organisation and space and both tokens set.
  static FakePluginContext LoggedIn() {
    // The refresh tokens and userGUID stay empty and refreshResult stays an error, so a test that
    // needs them must set them on the returned object.
    FakePluginContext c;
    c.loggedIn = true;
    c.apiEndpoint = "http://127.0.0.1:1";
    c.uaaToken = "bearer uaa";
    c.iamToken = "Bearer iam";
    c.org.fields.GUID = "org-guid";
    c.org.fields.Name = "org";
    c.space.fields.GUID = "space-guid";
    c.space.fields.Name = "dev";
    return c;
  }

  std::string APIEndpoint() override { return apiEndpoint; }
  std::string APIVersion() override { return ""; }
  bool HasAPIEndpoint() override { return !apiEndpoint.empty(); }
  std::string Region() override { return ""; }
  std::string AuthenticationEndpoint() override { return ""; }
  std::string DopplerEndpoint() override { return ""; }
  std::string LoggregatorEndpoint() override { return ""; }
  std::string UAAEndpoint() override { return ""; }
  std::string UAAToken() override { return uaaToken; }
  std::string UAARefreshToken() override { return uaaRefreshToken; }
  Result<std::string> RefreshUAAToken() override {
    ++refreshCalls;
    // A later UAAToken call sees the new token; after a failure the old one stays.
    if (refreshResult.ok()) uaaToken = *refreshResult;
    return refreshResult;
  }
  std::string IAMToken() override { return iamToken; }
  std::string IAMRefreshToken() override { return iamRefreshToken; }
  Result<std::string> RefreshIAMToken() override { return Error("no IAM refresh in tests"); }
  bool IsLoggedIn() override { return loggedIn; }
  std::string UserEmail() override { return ""; }
  std::string UserGUID() override { return userGUID; }
  std::string Username() override { return ""; }
  std::string AccountID() override { return ""; }
  models::Organization CurrentOrg() override { return org; }
  // Needs both GUID and name, so a test that sets just one of them has no organisation targeted.
  bool HasOrganization() override { return !org.GUID().empty() && !org.Name().empty(); }
  models::Space CurrentSpace() override { return space; }
  bool HasSpace() override { return !space.GUID().empty() && !space.Name().empty(); }
  std::string Locale() override { return ""; }
  bool IsSSLDisabled() override { return false; }
  std::string Trace() override { return ""; }
  std::string ColorEnabled() override { return ""; }
  int HTTPTimeout() override { return 0; }
  std::string CommandNamespace() override { return ""; }
  std::string PluginDirectory() override { return ""; }
  sdk::plugin::PluginConfig& PluginConfig() override {
    // There is no store to return a reference to, so a call ends in an exception.
    throw std::logic_error("the fake context has no plug-in settings");
  }
};

}  // namespace sdk::plugin
