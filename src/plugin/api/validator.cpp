#include "plugin/api/validator.h"

#include <utility>

#include "plugin/i18n/i18n.h"
#include "plugin/models/models.h"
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

constexpr const char* kUploadPath = "/vantle/api/validate/upload";
constexpr const char* kURLPath = "/vantle/api/validate";
constexpr const char* kRawPath = "/vantle/api/validate/raw";

// An error reply that is not the record it should be: show what the request
// itself collected (the verdict's decode failure, or nothing).
sdk::Error internalError(const Outcome& outcome) {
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
      if (verdict.Status == "PASS") return std::nullopt;
      return sdk::Error(
          T("STATUS_DETAILS",
            {{"STATUS", ColorizeBold(SanitizeLine(verdict.Status), 34)},
             {"DETAILS", ColorizeBold(Sanitize(models::EncodeIndented(verdict.Details)), 31)}}));
    case 400: {
      models::GeneratorParseError parseError;
      if (models::Decode(outcome.Body, parseError)) return internalError(outcome);
      return sdk::Error(T("CouldNotParseSpec_MESSAGE_ERRORS",
                          {{"MESSAGE", ColorizeBold(Sanitize(parseError.Message), 31)},
                           {"ERRORS", models::Printed(parseError.Errors)}}));
    }
    case 500: {
      models::GeneratorErrorResponse serviceError;
      if (models::Decode(outcome.Body, serviceError)) return internalError(outcome);
      return sdk::Error(T("MESSAGE", {{"MESSAGE", Sanitize(serviceError.Message)}}));
    }
    case 503: {
      models::GeneratorErrorResponse serviceError;
      if (models::Decode(outcome.Body, serviceError)) return internalError(outcome);
      return sdk::Error(T("UnableToValidate_MESSAGE",
                          {{"MESSAGE", ColorizeBold(Sanitize(serviceError.Message), 31)}}));
    }
    default:
      // Deliberately not from the catalogue.
      return sdk::Error("An unexpected error occurred");
  }
}

Decoder into(models::OpenAPIValidatorResponse& verdict) {
  return [&verdict](std::string_view body) { return models::Decode(body, verdict); };
}

}  // namespace

sdk::Status openAPIValidator::ValidateOpenAPIDefinitionFromLocalHost(
    std::string rawSpec, const std::string& contentType) {
  models::OpenAPIValidatorResponse verdict;
  Outcome outcome = request.PostWithExtraHeaders(apiURL + kRawPath, RequestData::Text(std::move(rawSpec)),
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
  // Read while it is sent; what is not a regular file is refused at once.
  sdk::Result<std::uint64_t> content = sdk::files::RegularFileSize(filePath);
  if (!content) {
    return sdk::Error(T("UnableRetrieveOpenAPIFrom_PATH_ERROR",
                        {{"PATH", filePath}, {"ERROR", content.error().Message()}}));
  }
  models::OpenAPIValidatorResponse verdict;
  Outcome outcome = request.PostWithFile(apiURL + kUploadPath, RequestData(), into(verdict), {},
                                         RequestFile{filePath});
  if (!outcome.Response) {
    sdk::terminal::Stdout() << outcome.Failures.String() << '\n';
    sdk::terminal::Stdout().flush();
  }
  return judge(outcome, verdict);
}

bool openAPIValidator::ValidateOpenAPIExistsAndValidate(const std::string& openAPIURL) {
  Outcome probe = GetWithoutToken(openAPIURL);
  if (!probe.Response || !probe.Failures.empty() || probe.StatusCode() != 200) return false;
  return !ValidateOpenAPIDefinitionFromURL(openAPIURL);
}

}  // namespace plugin::api
