#include <map>
#include <string>
#include <utility>

#include "sdk/authentication/authentication.h"
#include "sdk/authentication/token_request.h"

namespace sdk::authentication {
namespace {

struct UAATokenResponse {
  std::string AccessToken;  // bare
  std::string TokenType;
  std::string RefreshToken;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("access_token", r.AccessToken);
    v("token_type", r.TokenType);
    v("refresh_token", r.RefreshToken);
  }
};

struct UAAError {
  std::string Code;
  std::string ErrorDescription;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("error", r.Code);
    v("error_description", r.ErrorDescription);
  }
  std::string Description() const { return ErrorDescription; }
};

// The public Cloud Foundry client: id "cf", empty secret.
constexpr const char* kClientID = "cf";
constexpr const char* kInvalidTokenCode = "invalid-token";

class uaaRepository final : public UAARepository {
 public:
  uaaRepository(configuration::ReadWriter& config_, rest::Client client_)
      : config(config_), client(std::move(client_)) {}

  Result<std::string> RefreshToken() override {
    // Another process of the user may be renewing the same session: with a
    // single-use refresh token only one of them can. The lock makes them take
    // turns, and the later one takes in the pair the earlier one stored. A
    // lock that cannot be had leaves each process to renew on its own.
    const auto lock = config.LockUAASession();
    if (lock && config.TakeNewerUAATokens()) return config.UAAToken();
    auto reply =
        getToken({{"grant_type", "refresh_token"}, {"refresh_token", config.UAARefreshToken()}});
    if (!reply) return reply.error();
    config.SetRenewedUAATokens(stored(*reply), reply->RefreshToken);
    return config.UAAToken();
  }

  Status AuthenticatePassword(const std::string& username, const std::string& password) override {
    return signIn({{"grant_type", "password"}, {"username", username}, {"password", password}});
  }

  Status AuthenticateSSO(const std::string& passcode) override {
    return signIn({{"grant_type", "password"}, {"passcode", passcode}});
  }

  Status AuthenticateAPIKey(const std::string& apiKey) override {
    return AuthenticatePassword("apikey", apiKey);
  }

 private:
  static std::string stored(const UAATokenResponse& reply) {
    return reply.TokenType + " " + reply.AccessToken;
  }

  Status signIn(const std::map<std::string, std::string>& params) {
    auto reply = getToken(params);
    if (!reply) return reply.error();
    config.SetUAATokens(stored(*reply), reply->RefreshToken);
    return std::nullopt;
  }

  Result<UAATokenResponse> getToken(const std::map<std::string, std::string>& params) {
    rest::Request request("POST", config.AuthenticationEndpoint() + "/oauth/token");
    request.Set("Authorization", internal::BasicAuthorization(kClientID, ""));
    request.Field("scope", "");
    return internal::ExchangeToken<UAATokenResponse, UAAError>(client, std::move(request), params,
                                                               kInvalidTokenCode);
  }

  configuration::ReadWriter& config;
  rest::Client client;
};

}  // namespace

std::unique_ptr<UAARepository> NewUAARepository(configuration::ReadWriter& config,
                                                rest::Client client) {
  return std::make_unique<uaaRepository>(config, std::move(client));
}

}  // namespace sdk::authentication
