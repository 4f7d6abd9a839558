#include <map>
#include <string>
#include <utility>

#include "sdk/authentication/authentication.h"
#include "sdk/authentication/token_request.h"

namespace sdk::authentication {
namespace {

struct UAATokenResponse {
  std::string AccessToken;   // "access_token", bare
  std::string TokenType;     // "token_type"
  std::string RefreshToken;  // "refresh_token"

  rest::Target Target() {
    return internal::TextRecord({{"access_token", &AccessToken},
                                 {"token_type", &TokenType},
                                 {"refresh_token", &RefreshToken}});
  }
};

struct UAAError {
  std::string Code;         // "error"
  std::string Description;  // "error_description"

  rest::Target Target() {
    return internal::TextRecord({{"error", &Code}, {"error_description", &Description}});
  }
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
    if (Status err = getToken(
            {{"grant_type", "refresh_token"}, {"refresh_token", config.UAARefreshToken()}})) {
      return *err;
    }
    return config.UAAToken();
  }

  Status AuthenticatePassword(const std::string& username, const std::string& password) override {
    return getToken({{"grant_type", "password"}, {"username", username}, {"password", password}});
  }

  Status AuthenticateSSO(const std::string& passcode) override {
    return getToken({{"grant_type", "password"}, {"passcode", passcode}});
  }

  Status AuthenticateAPIKey(const std::string& apiKey) override {
    return AuthenticatePassword("apikey", apiKey);
  }

 private:
  Status getToken(const std::map<std::string, std::string>& params) {
    rest::Request request("POST", config.AuthenticationEndpoint() + "/oauth/token");
    request.Set("Authorization", internal::BasicAuthorization(kClientID, ""));
    request.Field("scope", "");
    for (const auto& [key, value] : params) request.Field(key, value);

    UAATokenResponse reply;
    UAAError failure;
    // A token request carries a secret: it never follows a redirect to
    // another origin, nor from https to http.
    request.Follow(rest::SameOriginOnly(rest::DefaultRedirects()));
    const rest::DoResult result = client.Do(request, reply.Target(), failure.Target());
    if (result.Err) return result.Err;

    const int status = result.Reply->StatusCode;
    if (!internal::IsSuccess(status)) {
      return internal::ReplyFailure(status, failure.Code, failure.Description, kInvalidTokenCode);
    }
    if (reply.AccessToken.empty()) return internal::MissingAccessToken(status);

    config.SetUAATokens(reply.TokenType + " " + reply.AccessToken, reply.RefreshToken);
    return std::nullopt;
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
