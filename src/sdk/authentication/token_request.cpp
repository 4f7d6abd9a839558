#include "sdk/authentication/token_request.h"

#include <nlohmann/json.hpp>

#include "sdk/authentication/errors.h"

namespace sdk::authentication::internal {
namespace {

std::string base64(const std::string& in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                       static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v =
        static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

}  // namespace

std::string BasicAuthorization(const std::string& clientID, const std::string& secret) {
  return "Basic " + base64(clientID + ":" + secret);
}

rest::Target TextRecord(TextMembers members) {
  return rest::Target::Record(
      [members = std::move(members)](const nlohmann::json& value) -> Status {
        if (!value.is_object())
          return Error("cannot read a token reply from a JSON " + std::string(value.type_name()));
        for (const auto& [key, text] : members) {
          const auto it = value.find(key);
          if (it == value.end() || it->is_null()) continue;
          if (!it->is_string())
            return Error(std::string("token reply member \"") + key + "\" is not a text");
          *text = it->get<std::string>();
        }
        return std::nullopt;
      });
}

Error ReplyFailure(int statusCode, const std::string& code, const std::string& description,
                   const std::string& invalidTokenCode) {
  if (!code.empty() && code == invalidTokenCode) return InvalidTokenError{description}.ToError();
  return ServerError{statusCode, code, description}.ToError();
}

Error MissingAccessToken(int statusCode) {
  return ServerError{statusCode, "", "the reply holds no access token"}.ToError();
}

}  // namespace sdk::authentication::internal
