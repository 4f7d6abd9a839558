/*
 * Keeps the token in one shape across the first send and a retry after renewal, and turns error
 * bodies and unusable upload paths into text for the user. The two message functions return
 * nothing when the body does not decode, so a caller can try another reading.
 */
#include "plugin/api/service.h"

#include <cstdint>
#include <utility>

#include "plugin/api/endpoints.h"
#include "plugin/i18n/i18n.h"
#include "plugin/models/models.h"
#include "sdk/files/files.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::api {

// Both services take the token with a capitalised scheme word, also after a
// renewal; the Cloud Foundry API takes it as stored.
serviceSession::serviceSession(std::string apiURL_, const std::string& token,
                               sdk::plugin::RefreshFunc refreshFunction_,
                               sdk::rest::TimeLimits limits)
    : apiURL(std::move(apiURL_)),
      refreshFunction(std::move(refreshFunction_)),
      request(
          cleanServiceToken(token), [this] { return refreshAndFormatToken(); }, limits) {}

// TokenWrapper::Send runs this while holding its mutex, so calling Token() or SetToken() on
// `request` from here would deadlock.
sdk::Result<std::string> serviceSession::refreshAndFormatToken() {
  sdk::Result<std::string> token = refreshFunction();
  if (!token) return token;
  return cleanServiceToken(*token);
}

std::optional<std::string> parseErrorMessage(std::string_view body) {
  models::GeneratorParseError parseError;
  // Decode returns a status that is set on failure, so the true branch means the body did not
  // decode.
  if (models::Decode(body, parseError)) return std::nullopt;
  // The message is sanitized before it is coloured; the other way round, the colour's own control
  // characters would be replaced too.
  return i18n::T(
      "CouldNotParseSpec_MESSAGE_ERRORS",
      {{"MESSAGE", sdk::terminal::ColorizeBold(sdk::terminal::Sanitize(parseError.Message), 31)},
       {"ERRORS", models::Printed(parseError.Errors)}});
}

std::optional<std::string> serviceErrorMessage(std::string_view body) {
  models::GeneratorErrorResponse errorResponse;
  if (models::Decode(body, errorResponse)) return std::nullopt;
  return sdk::terminal::Sanitize(errorResponse.Message);
}

sdk::Status checkUploadable(const std::string& path) {
  sdk::Result<std::uint64_t> size = sdk::files::RegularFileSize(path);
  // Only success matters here; the size itself is dropped.
  if (size) return std::nullopt;
  return sdk::Error(i18n::T("UnableRetrieveOpenAPIFrom_PATH_ERROR",
                            {{"PATH", path}, {"ERROR", size.error().Message()}}));
}

}  // namespace plugin::api
