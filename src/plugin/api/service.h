#pragma once
// What the service clients share: the reply decoder, the session with the
// validator or generator service (base URL, request layer, renewal), the
// decoding of the service's error replies, and the check of a file to upload.
// Internal to the api package.

#include <optional>
#include <string>
#include <string_view>

#include "plugin/api/token_wrapper.h"
#include "sdk/codec/record_codec.h"
#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/transport.h"

namespace plugin::api {

/// Decodes a reply body into `record`.
template <class Record>
Decoder into(Record& record) {
  return [&record](std::string_view body) { return sdk::codec::Decode(body, record); };
}

/// The validator's and the generator's state: the service base URL, the
/// request layer holding the token with its scheme word capitalised, and the
/// renewal that shapes a new token the same way.
class serviceSession {
 public:
  serviceSession(std::string apiURL_, const std::string& token,
                 sdk::plugin::RefreshFunc refreshFunction_, sdk::rest::TimeLimits limits);
  // The request layer calls back into this object: it must stay where it is.
  serviceSession(const serviceSession&) = delete;
  serviceSession& operator=(const serviceSession&) = delete;

  /// Renews the token through the host and shapes it for the service; a
  /// failed renewal is passed on as it is.
  sdk::Result<std::string> refreshAndFormatToken();

  TokenWrapper& tokenWrapper() { return request; }

 protected:
  ~serviceSession() = default;

  std::string apiURL;
  sdk::plugin::RefreshFunc refreshFunction;
  TokenWrapper request;
};

/// The message of a 400 reply holding the service's parse error, or none
/// when the body is not one.
std::optional<std::string> parseErrorMessage(std::string_view body);

/// The service's own message in an error reply, made safe for the terminal,
/// or none when the body is not an error record.
std::optional<std::string> serviceErrorMessage(std::string_view body);

/// Refuses at once what is not a regular file, before anything is sent; the
/// file itself is read while it is sent.
sdk::Status checkUploadable(const std::string& path);

}  // namespace plugin::api
