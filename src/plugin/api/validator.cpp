/*
 * Asks a remote service whether an OpenAPI document is valid and turns its reply into an empty
 * status or an error ready for display. The document travels as raw text, as a URL the service
 * fetches, or as a file upload; each form decodes the reply into a verdict and hands it to judge.
 * There the absence of a reply is handled first, then the status code decides how the body is
 * read. The check for existence first probes the URL without the token and asks for a verdict only
 * after a 200.
 */
#include "plugin/api/validator.h"

#include <optional>
#include <utility>

#include "plugin/api/endpoints.h"
#include "plugin/i18n/i18n.h"
#include "plugin/models/models.h"
#include "plugin/utils/document_source.h"
#include "sdk/codec/record_codec.h"
#include "sdk/files/files.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"
#include "sdk/terminal/std_streams.h"

namespace plugin::api {
namespace {

using i18n::T;
using sdk::terminal::Colorize;
using sdk::terminal::ColorizeBold;
using sdk::terminal::Sanitize;
using sdk::terminal::SanitizeLine;

// The paths are appended to the base URL as they stand, so a base ending in "/" would produce a
// double slash.
constexpr const char* kUploadPath = "/vantle/api/validate/upload";
constexpr const char* kURLPath = "/vantle/api/validate";
constexpr const char* kRawPath = "/vantle/api/validate/raw";

// An error reply that is not the record it should be: show what the request
// itself collected (the verdict's decode failure, or nothing).
sdk::Error internalError(const Outcome& outcome) {
  // The list can be empty: a 400 with {"message":"m","errors":"x"} decodes as a verdict but not as
  // an error record, and the user sees "[]".
  return sdk::Error(T("InternalERROR", {{"ERROR", Colorize(outcome.Failures.String(), 37)}}));
}

// The service's verdict on one request, turned into "valid" or the message
// the user sees. `verdict` holds the reply decoded as a verdict.
sdk::Status judge(const Outcome& outcome, const models::OpenAPIValidatorResponse& verdict) {
  if (!outcome.Response) {
    return sdk::Error(T("Unexpected_ERROR", {{"ERROR", Colorize(outcome.Failures.String(), 31)}}));
  }
  switch (outcome.StatusCode()) {
    case 200:
      // Exact and case-sensitive, so "pass" is not valid. Findings in the details do not matter
      // once the status is PASS. Decode failures are not consulted: a 200 that is not JSON leaves
      // the verdict's status empty and ends in the message below.
      if (verdict.Status == "PASS") return std::nullopt;
      // The status must stay on one line, so SanitizeLine also replaces line breaks; the details
      // keep theirs, which the indented form needs.
      return sdk::Error(
          T("STATUS_DETAILS",
            {{"STATUS", ColorizeBold(SanitizeLine(verdict.Status), 34)},
             {"DETAILS", ColorizeBold(Sanitize(models::EncodeIndented(verdict.Details)), 31)}}));
    case 400: {
      // The body is read again as an error record, since the verdict has no place for its fields.
      // Without such a record the internal error is shown.
      std::optional<std::string> message = parseErrorMessage(outcome.Body);
      if (!message) return internalError(outcome);
      return sdk::Error(*message);
    }
    case 500: {
      std::optional<std::string> message = serviceErrorMessage(outcome.Body);
      if (!message) return internalError(outcome);
      return sdk::Error(T("MESSAGE", {{"MESSAGE", *message}}));
    }
    case 503: {
      std::optional<std::string> message = serviceErrorMessage(outcome.Body);
      if (!message) return internalError(outcome);
      return sdk::Error(T("UnableToValidate_MESSAGE", {{"MESSAGE", ColorizeBold(*message, 31)}}));
    }
    default:
      // Deliberately not from the catalogue.
      return sdk::Error("An unexpected error occurred");
  }
}

}  // namespace

openAPIValidator::openAPIValidator(std::string apiURL_, const std::string& token,
                                   sdk::plugin::RefreshFunc refreshFunction_,
                                   sdk::rest::TimeLimits limits)
    : serviceSession(std::move(apiURL_), token, std::move(refreshFunction_), limits) {}

std::unique_ptr<OpenAPIValidator> NewOpenAPIValidator(const std::string& nimbraAPIURL,
                                                      const std::string& org,
                                                      const std::string& token,
                                                      sdk::plugin::RefreshFunc refreshFunc,
                                                      sdk::rest::TimeLimits limits) {
  // The region is derived from the API URL and then chooses the service address together with that
  // URL and the organisation.
  const std::string region = utils::GetRegionFromCfAPI(nimbraAPIURL);
  return std::make_unique<openAPIValidator>(getCorrectValidatorAPIURL(nimbraAPIURL, org, region),
                                            token, std::move(refreshFunc), limits);
}

sdk::Status openAPIValidator::ValidateOpenAPIDefinitionFromLocalHost(
    std::string rawSpec, const std::string& contentType) {
  models::OpenAPIValidatorResponse verdict;
  Outcome outcome =
      request.PostWithExtraHeaders(apiURL + kRawPath, RequestData::Text(std::move(rawSpec)),
                                   into(verdict), {{"Content-Type", contentType}});
  return judge(outcome, verdict);
}

sdk::Status openAPIValidator::ValidateOpenAPIDefinitionFromURL(const std::string& openAPIURL) {
  models::OpenAPIValidatorResponse verdict;
  // The whole URL is the parameter's value, "&" and "=" included.
  Outcome outcome =
      request.Post(apiURL + kURLPath, RequestData(), into(verdict), {"url=" + openAPIURL});
  return judge(outcome, verdict);
}

sdk::Status openAPIValidator::ValidateOpenAPIDefinitonFromFile(const std::string& filePath) {
  // Runs before anything is sent, so an unreadable path causes no request.
  if (sdk::Status refused = checkUploadable(filePath)) return refused;
  models::OpenAPIValidatorResponse verdict;
  Outcome outcome = request.PostWithFile(apiURL + kUploadPath, RequestData(), into(verdict), {},
                                         RequestFile{filePath});
  // Printed in addition to the returned error, which contains the same list.
  if (!outcome.Response) {
    sdk::terminal::Stdout() << outcome.Failures.String() << '\n';
    sdk::terminal::Stdout().flush();
  }
  return judge(outcome, verdict);
}

bool openAPIValidator::ValidateOpenAPIExistsAndValidate(const std::string& openAPIURL) {
  Outcome probe = GetWithoutToken(openAPIURL, request.Limits());
  if (!probe.Response || !probe.Failures.empty() || probe.StatusCode() != 200) return false;
  // An empty status means valid, hence the negation.
  return !ValidateOpenAPIDefinitionFromURL(openAPIURL);
}

}  // namespace plugin::api
