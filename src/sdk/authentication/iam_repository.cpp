/*
 * Trades a refresh token, a password or an API key for tokens at the identity service and stores
 * them in the shared configuration. The public operations only put together the grant fields;
 * getToken adds the client's authorization and the fixed fields, and one reply brings an IAM pair
 * and a Cloud Foundry pair. Renewals then pass through renew, which takes the session lock and
 * calls the SetRenewed setters, while logins pass through signIn and the plain setters. Both
 * return the error before the first setter, so a failed exchange stores nothing.
 */
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "sdk/authentication/authentication.h"
#include "sdk/authentication/token_request.h"

namespace sdk::authentication {
namespace {

struct IAMTokenResponse {
  std::string AccessToken;  // bare
  std::string RefreshToken;
  std::string UAAToken;  // bare
  std::string UAARefreshToken;
  std::string TokenType;  // of both access tokens

  // Self is deduced, so one list of members serves const and non-const records alike.
  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("access_token", r.AccessToken);
    v("refresh_token", r.RefreshToken);
    v("uaa_token", r.UAAToken);
    v("uaa_refresh_token", r.UAARefreshToken);
    v("token_type", r.TokenType);
  }
};

struct IAMError {
  std::string Code;
  std::string ErrorMessage;
  std::string ErrorDetails;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("errorCode", r.Code);
    v("errorMessage", r.ErrorMessage);
    v("errorDetails", r.ErrorDetails);
  }
  // The details win when present: message "Invalid" with details "Token expired" is reported as
  // "Token expired".
  std::string Description() const { return ErrorDetails.empty() ? ErrorMessage : ErrorDetails; }
};

// Only this code turns an error reply into an InvalidTokenError; any other becomes a ServerError.
constexpr const char* kInvalidTokenCode = "NBNIM0407E";

// The host's registration at the identity service. A command-line client
// cannot keep a secret from its users, so these identify rather than protect.
constexpr const char* kBuiltInClientID = "nb_cli";
constexpr const char* kBuiltInClientSecret = "nb_cli_public";

// A variable that is set but empty counts as unset, so the built-in value stays in force.
std::string setting(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : builtIn;
}

class iamAuthRepository final : public IAMAuthRepository {
 public:
  iamAuthRepository(configuration::ReadWriter& config_, rest::Client client_)
      : config(config_), client(std::move(client_)) {}

  Result<std::string> RefreshToken() override { return renew(refreshParams()); }

  Result<std::string> RefreshTokenWithUpdatedAccounts(
      const configuration::AccountsInfo& updatedAccounts) override {
    std::map<std::string, std::string> params = refreshParams();
    // Both go along even when empty.
    params["bss_account"] = updatedAccounts.AccountID;
    params["ims_account"] = updatedAccounts.IMSAccountID;
    return renew(params);
  }

  Status AuthenticatePassword(const std::string& username, const std::string& password) override {
    return signIn({{"grant_type", "password"}, {"username", username}, {"password", password}});
  }

  Status AuthenticateAPIKey(const std::string& apiKey) override {
    return signIn({{"grant_type", "urn:qel:params:oauth:grant-type:apikey"}, {"apikey", apiKey}});
  }

 private:
  std::map<std::string, std::string> refreshParams() {
    return {{"grant_type", "refresh_token"}, {"refresh_token", config.IAMRefreshToken()}};
  }

  // Under the session lock, as a UAA renewal: the Cloud Foundry pair that
  // comes along goes into the session file too.
  Result<std::string> renew(const std::map<std::string, std::string>& params) {
    // Held until the return, so the request and both stores happen under it. The result is not
    // tested: without a lock the renewal still goes ahead.
    const auto lock = config.LockUAASession();
    auto reply = getToken(params);
    if (!reply) return reply.error();
    // The reply's tokens are bare, so the type is put in front: "Bearer" and "IA" are stored as
    // "Bearer IA". The one type serves both pairs.
    config.SetRenewedIAMTokens(reply->TokenType + " " + reply->AccessToken, reply->RefreshToken);
    config.SetRenewedUAATokens(reply->TokenType + " " + reply->UAAToken, reply->UAARefreshToken);
    return config.IAMToken();
  }

  Status signIn(const std::map<std::string, std::string>& params) {
    auto reply = getToken(params);
    if (!reply) return reply.error();
    config.SetIAMTokens(reply->TokenType + " " + reply->AccessToken, reply->RefreshToken);
    config.SetUAATokens(reply->TokenType + " " + reply->UAAToken, reply->UAARefreshToken);
    return std::nullopt;
  }

  Result<IAMTokenResponse> getToken(const std::map<std::string, std::string>& params) {
    rest::Request request("POST", IAMTokenEndpoint(config.APIEndpoint()) + "/oidc/token");
    request.Set("Authorization", internal::BasicAuthorization(IAMClientID(), IAMClientSecret()));
    // The identity service issues a Cloud Foundry token pair in the same reply.
    request.Field("response_type", "cloud_iam,uaa");
    // The same client id and empty secret the UAA repository sends, which later renews with the
    // refresh token issued here.
    request.Field("uaa_client_id", "cf");
    request.Field("uaa_client_secret", "");
    return internal::ExchangeToken<IAMTokenResponse, IAMError>(client, std::move(request), params,
                                                               kInvalidTokenCode);
  }

  configuration::ReadWriter& config;
  rest::Client client;
};

}  // namespace

std::string IAMClientID() { return setting("NIMBRA_IAM_CLIENT_ID", kBuiltInClientID); }
std::string IAMClientSecret() { return setting("NIMBRA_IAM_CLIENT_SECRET", kBuiltInClientSecret); }

std::unique_ptr<IAMAuthRepository> NewIAMAuthRepository(configuration::ReadWriter& config,
                                                        rest::Client client) {
  return std::make_unique<iamAuthRepository>(config, std::move(client));
}

}  // namespace sdk::authentication
