#pragma once
// What the UAA and IAM token clients share: the Basic authorization, reading
// reply records, and the failures a reply turns into.

#include <string>
#include <utility>
#include <vector>

#include "sdk/error.h"
#include "sdk/rest/client.h"

namespace sdk::authentication::internal {

/// "Basic " and the standard base64 of "<clientID>:<secret>".
std::string BasicAuthorization(const std::string& clientID, const std::string& secret);

/// A reply record of text members: each listed key fills its text; other keys
/// are ignored, a missing or null member leaves the text empty. A reply that
/// is not a JSON object, or a listed member that is not a text, does not fit.
using TextMembers = std::vector<std::pair<const char*, std::string*>>;
rest::Target TextRecord(TextMembers members);

inline bool IsSuccess(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

/// The failure of a reply outside 2xx: `invalidTokenCode` means the token
/// itself was refused; any other code, or none at all, is a server error.
Error ReplyFailure(int statusCode, const std::string& code, const std::string& description,
                   const std::string& invalidTokenCode);

/// A success reply without an access token: storing it would wipe the session.
Error MissingAccessToken(int statusCode);

}  // namespace sdk::authentication::internal
