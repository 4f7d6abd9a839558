// The UAA ("/oauth/token") and IAM ("/oidc/token") token endpoints. A
// successful grant rotates the tokens: only the newest access token opens the
// service and Cloud Foundry paths, which is what lets tests exercise renewal.

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <ctime>

#include "core.h"
#include "url.h"

namespace emulator {

using nlohmann::json;

namespace {

// The buffer holds four characters for each started group of three bytes, plus the NUL that
// EVP_EncodeBlock appends. For 32 bytes that is 4 * 11 + 1 = 45; n is then 44, and dropping the
// one '=' leaves 43.
std::string base64(const std::string& bytes, bool padded) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  if (!padded) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

// Strict about length: empty text, or text whose size is not a multiple of four, gives nullopt, so
// unpadded input is mostly refused.
std::optional<std::string> unbase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes in its result. "YQ==" yields n = 3 with two '='
  // signs, so one byte remains: "a".
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The result has two lower-case digits per byte. Iterating as unsigned char keeps c >> 4 within 0
// to 15; a negative char would index before the table.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Joins header, claims and a third part with dots. The third part is 32 random bytes, not computed
// from the other two, so it cannot be verified against a key.
std::string jwt(const json& claims) {
  json header = {{"alg", "RS256"}, {"kid", "vantle-emulator"}, {"typ", "JWT"}};
  return base64(header.dump(), false) + "." + base64(claims.dump(), false) + "." +
         base64(randomHex(32), false);
}

// The random jti sets apart tokens issued to one user within the same second. The lifetime is 1200
// seconds from iat.
json commonClaims(const User& user) {
  long now = static_cast<long>(std::time(nullptr));
  return {{"jti", randomHex(16)},
          {"sub", user.guid},
          {"user_id", user.guid},
          {"user_name", user.name},
          {"email", user.email},
          {"client_id", "cf"},
          {"origin", "uaa"},
          {"iat", now},
          {"exp", now + 1200},
          {"scope", {"cloud_controller.read", "cloud_controller.write", "openid"}}};
}

std::string refreshToken() { return "refresh-" + randomHex(24); }

/// The credentials of "Authorization: Basic ...", if well formed.
std::optional<std::string> basicCredentials(const httplib::Request& req) {
  std::string value = req.get_header_value("Authorization");
  // The scheme is compared without regard to case, and the six characters include the space. A
  // bare "Basic " leaves an empty remainder, which unbase64 turns into nullopt.
  if (value.size() < 6 || strncasecmp(value.c_str(), "basic ", 6) != 0) return std::nullopt;
  return unbase64(value.substr(6));
}

// emplace does not overwrite, so the first value of a repeated field wins: "a=1&a=2" gives a =
// "1".
std::map<std::string, std::string> formFields(const httplib::Request& req) {
  std::map<std::string, std::string> fields;
  for (auto& [key, value] : ParseQuery(req.body)) fields.emplace(key, value);
  return fields;
}

// Matching only the start of the header lets a suffix such as "; charset=utf-8" through.
bool isForm(const httplib::Request& req) {
  return req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

void uaaError(httplib::Response& res, int status, const std::string& code,
              const std::string& description) {
  SendJson(res, status, {{"error", code}, {"error_description", description}});
}

void iamError(httplib::Response& res, int status, const std::string& code,
              const std::string& message, const std::string& details) {
  SendJson(res, status,
           {{"errorCode", code},
            {"errorMessage", message},
            {"errorDetails", details},
            {"context", {{"requestId", randomHex(8)}}}});
}

// Checks the client, then the body type, then the grant. Each refusal returns before the tokens
// are touched, so a failed request leaves the current ones valid.
void serveUaa(Core& core, const httplib::Request& req, httplib::Response& res) {
  // The public client "cf" with an empty secret.
  if (basicCredentials(req) != std::optional<std::string>("cf:")) {
    return uaaError(res, 401, "unauthorized", "Bad credentials");
  }
  if (!isForm(req)) {
    return uaaError(res, 415, "invalid_request", "Expected an URL-encoded form body");
  }
  auto fields = formFields(req);
  const std::string grant = fields["grant_type"];

  // Held to the end of the function, so comparing the refresh token and replacing it form one
  // step; two requests carrying the same token cannot both succeed.
  std::lock_guard lock(core.mutex);
  const User& user = core.scenario.user;
  if (grant == "refresh_token") {
    // A missing field reads as an empty string. The emptiness test keeps it from matching a stored
    // refresh token that is itself empty.
    if (fields["refresh_token"].empty() || fields["refresh_token"] != core.tokens.uaaRefresh) {
      return uaaError(res, 401, "invalid-token", "Invalid refresh token (expired or revoked)");
    }
  } else if (grant == "password") {
    // Two logins share this grant: the user's own name and password, or the fixed name "apikey"
    // with the API key as password. The second is off while no API key is configured.
    bool passwordOk = fields["username"] == user.name && fields["password"] == user.password;
    bool apiKeyOk =
        fields["username"] == "apikey" && !user.apiKey.empty() && fields["password"] == user.apiKey;
    if (!passwordOk && !apiKeyOk) return uaaError(res, 401, "unauthorized", "Bad credentials");
  } else if (grant.empty()) {
    return uaaError(res, 400, "invalid_request", "Missing grant type");
  } else {
    return uaaError(res, 400, "unsupported_grant_type", "Unsupported grant type: " + grant);
  }
  // Overwriting the stored pair is what retires the old one: the refresh token just used is
  // refused next time.
  core.tokens.uaaAccess = MakeUaaToken(user);
  core.tokens.uaaRefresh = refreshToken();
  core.WriteStateFileLocked();
  SendJson(res, 200,
           {{"access_token", core.tokens.uaaAccess},
            {"token_type", "bearer"},
            {"refresh_token", core.tokens.uaaRefresh},
            {"expires_in", 1199},
            {"scope", "cloud_controller.read cloud_controller.write openid"},
            {"jti", randomHex(16)}});
}

void serveIam(Core& core, const httplib::Request& req, httplib::Response& res) {
  // Taken before the client check, unlike in serveUaa, because the expected client id and secret
  // are read from the scenario.
  std::unique_lock lock(core.mutex);
  auto credentials = basicCredentials(req);
  std::string expected = core.scenario.iamClientId + ":" + core.scenario.iamClientSecret;
  // With a client id configured, the whole "id:secret" text must match. With none configured,
  // anything with a non-empty id before the colon passes: "x:" is accepted, ":y" is not. The npos
  // test is needed because npos is itself greater than zero.
  bool clientOk = credentials && credentials->find(':') != std::string::npos &&
                  credentials->find(':') > 0 &&
                  (core.scenario.iamClientId.empty() || *credentials == expected);
  if (!clientOk) {
    return iamError(res, 401, "NBNIM0314E", "Unauthorized client",
                    "The client credentials are missing or wrong");
  }
  if (!isForm(req)) {
    return iamError(res, 400, "NBNIM0109E", "Expected an URL-encoded form body", "");
  }
  auto fields = formFields(req);
  // The secret must be present yet empty. count has to run before the lookup by [], which would
  // insert the missing key and make it look present.
  if (fields["response_type"] != "cloud_iam,uaa" || fields["uaa_client_id"] != "cf" ||
      !fields.count("uaa_client_secret") || !fields["uaa_client_secret"].empty()) {
    return iamError(res, 400, "NBNIM0109E", "Property missing or wrong",
                    "response_type, uaa_client_id and uaa_client_secret are required");
  }
  const User& user = core.scenario.user;
  const std::string grant = fields["grant_type"];
  if (grant == "refresh_token") {
    if (fields["refresh_token"].empty() || fields["refresh_token"] != core.tokens.iamRefresh) {
      return iamError(res, 400, "NBNIM0407E", "Provided refresh token is invalid",
                      "The refresh token is expired or was revoked");
    }
  } else if (grant == "password") {
    if (fields["username"] != user.name || fields["password"] != user.password) {
      return iamError(res, 400, "NBNIM0602E", "The credentials you entered are wrong", "");
    }
  } else if (grant == "urn:qel:params:oauth:grant-type:apikey") {
    // As with the refresh token, an absent field reads as empty and would otherwise equal an unset
    // API key.
    if (user.apiKey.empty() || fields["apikey"] != user.apiKey) {
      return iamError(res, 400, "NBNIM0415E", "Provided API key could not be found", "");
    }
  } else {
    return iamError(res, 400, "NBNIM0109E", "Unsupported grant type", grant);
  }
  // This grant replaces all four tokens, so a UAA refresh token obtained earlier from the other
  // endpoint stops working too. A UAA grant leaves the IAM pair alone.
  core.tokens.iamAccess = MakeIamToken(user);
  core.tokens.iamRefresh = refreshToken();
  core.tokens.uaaAccess = MakeUaaToken(user);
  core.tokens.uaaRefresh = refreshToken();
  core.WriteStateFileLocked();
  // The reply gives the lifetime twice: expires_in as a duration in seconds, expiration as an
  // absolute Unix time.
  long now = static_cast<long>(std::time(nullptr));
  SendJson(res, 200,
           {{"access_token", core.tokens.iamAccess},
            {"refresh_token", core.tokens.iamRefresh},
            {"uaa_token", core.tokens.uaaAccess},
            {"uaa_refresh_token", core.tokens.uaaRefresh},
            {"token_type", "Bearer"},
            {"expires_in", 3600},
            {"expiration", now + 3600}});
}

}  // namespace

std::string MakeUaaToken(const User& user) { return jwt(commonClaims(user)); }

std::string MakeIamToken(const User& user) {
  json claims = commonClaims(user);
  claims["iam_id"] = "iam-" + user.guid;
  claims["account"] = {{"bss", user.accountId}, {"ims", user.imsAccountId}};
  return jwt(claims);
}

// False means the path is not a token endpoint and res is untouched, so the caller may try other
// handlers. True means a reply was written, even if it is an error.
bool ServeTokens(Core& core, const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/oauth/token" && req.path != "/oidc/token") return false;
  if (req.method != "POST") {
    SendJson(res, 405, {{"error", "method_not_allowed"}, {"error_description", "Use POST"}});
    return true;
  }
  if (req.path == "/oauth/token") {
    serveUaa(core, req, res);
  } else {
    serveIam(core, req, res);
  }
  return true;
}

}  // namespace emulator
