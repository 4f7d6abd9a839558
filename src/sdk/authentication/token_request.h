#pragma once
// What the UAA and IAM token clients share: the Basic authorization, the
// exchange itself, reading its reply records, and the failures a reply turns
// into.

#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "sdk/codec/record_codec.h"
#include "sdk/error.h"
#include "sdk/rest/client.h"

namespace sdk::authentication::internal {

/// "Basic " and the standard base64 of "<clientID>:<secret>".
std::string BasicAuthorization(const std::string& clientID, const std::string& secret);

/// How token replies are read: records of text members; other keys are
/// ignored, a missing or null member leaves its text empty. A reply that is
/// not a JSON object (null included), or a member that is not a text, does
/// not fit.
extern const sdk::codec::Rules kTokenReplyRules;

/// The reply's JSON value decoded into `record` by kTokenReplyRules.
template <class Record>
rest::ReplyInto TokenReplyInto(Record& record) {
  return [&record](const nlohmann::json& value) -> Status {
    const sdk::codec::Json document = value;
    return sdk::codec::DecodeDocument(document, record, kTokenReplyRules);
  };
}

inline bool IsSuccess(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

/// The failure of a reply outside 2xx: `invalidTokenCode` means the token
/// itself was refused; any other code, or none at all, is a server error.
Error ReplyFailure(int statusCode, const std::string& code, const std::string& description,
                   const std::string& invalidTokenCode);

/// A success reply without an access token: storing it would wipe the session.
Error MissingAccessToken(int statusCode);

/// Sends a token request with the form fields `params` added and reads its
/// reply: a `Reply` (with an AccessToken) from a success, a failure from
/// anything else, worded from the `Failure` record (its Code and
/// Description()) of an error reply. `invalidTokenCode` is the code by which
/// the server refuses the token itself.
template <class Reply, class Failure>
Result<Reply> ExchangeToken(const rest::Client& client, rest::Request request,
                            const std::map<std::string, std::string>& params,
                            const std::string& invalidTokenCode) {
  for (const auto& [key, value] : params) request.Field(key, value);
  Reply reply;
  Failure failure;
  // A token request carries a secret: it never follows a redirect to
  // another origin, nor from https to http.
  request.Follow(rest::SameOriginOnly(rest::DefaultRedirects()));
  const rest::DoResult result = client.Do(request, TokenReplyInto(reply), TokenReplyInto(failure));
  if (result.Err) return *result.Err;

  const int status = result.Reply->StatusCode;
  if (!IsSuccess(status)) {
    return ReplyFailure(status, failure.Code, failure.Description(), invalidTokenCode);
  }
  if (reply.AccessToken.empty()) return MissingAccessToken(status);
  return reply;
}

}  // namespace sdk::authentication::internal
