/*
 * Builds the Basic authorization header for token requests and turns failed replies into errors.
 * ExchangeToken in the header calls ReplyFailure for a status outside 2xx and MissingAccessToken
 * for a success without a token; kTokenReplyRules words the replies that do not fit.
 */
#include "sdk/authentication/token_request.h"

#include "sdk/authentication/errors.h"

namespace sdk::authentication::internal {
namespace {

std::string base64(const std::string& in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Room for whole groups, rounded up: 3 bytes need 4 characters, 4 bytes need 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // Without the casts a byte from 0x80 up could be negative and spill ones over its neighbours.
    // "cf:" becomes "Y2Y6".
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                       static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two characters and "==", two give three and "=": "cf" becomes "Y2Y=".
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

std::string tokenReplyWording(const sdk::codec::Rules&, const sdk::codec::Where& at,
                              sdk::codec::Expected, const sdk::codec::Json& got, bool) {
  // No parent means the document itself does not fit, so there is no member to name.
  if (at.parent == nullptr) {
    return "cannot read a token reply from a JSON " + std::string(got.type_name());
  }
  return "token reply member \"" + std::string(at.key) + "\" is not a text";
}

}  // namespace

std::string BasicAuthorization(const std::string& clientID, const std::string& secret) {
  return "Basic " + base64(clientID + ":" + secret);
}

const sdk::codec::Rules kTokenReplyRules{&tokenReplyWording, "", false};

Error ReplyFailure(int statusCode, const std::string& code, const std::string& description,
                   const std::string& invalidTokenCode) {
  // An empty code never counts as a refused token, even if invalidTokenCode were empty too.
  if (!code.empty() && code == invalidTokenCode) return InvalidTokenError{description}.ToError();
  return ServerError{statusCode, code, description}.ToError();
}

Error MissingAccessToken(int statusCode) {
  return ServerError{statusCode, "", "the reply holds no access token"}.ToError();
}

}  // namespace sdk::authentication::internal
