#include "plugin/api/generator.h"

#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "plugin/api/endpoints.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/document_source.h"
#include "plugin/utils/zip_archive.h"
#include "sdk/codec/record_codec.h"
#include "sdk/files/files.h"
#include "sdk/platform/paths.h"
#include "sdk/rest/url.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::api {
namespace {

using i18n::T;
using models::GeneratorResponse;
using sdk::terminal::Colorize;
using sdk::terminal::ColorizeBold;
using sdk::terminal::Sanitize;

constexpr const char* kGeneratorPath = "/vantle/api/generator/";
constexpr int kMaxInProgressPolls = 20;
constexpr unsigned kArchiveMode = 0644;

const Headers& codegenOrigin() {
  static const Headers headers = {{"x-codegen-origin", "cli"}};
  return headers;
}

bool accepted(int statusCode) { return statusCode >= 200 && statusCode <= 202; }

// The three submissions answer alike: the job on 200 to 202 (a body that does
// not decode still counts), a message for the user otherwise.
sdk::Result<GeneratorResponse> submissionResult(const Outcome& outcome,
                                                GeneratorResponse response) {
  if (!outcome.Response) return sdk::Error(T("UnexpectedError"));
  if (accepted(outcome.StatusCode())) return response;
  return sdk::Error(getErrorMessageFromGeneratorHTTPResponse(outcome.StatusCode(), outcome.Body));
}

}  // namespace

generatorClient::generatorClient(std::string apiURL_, const std::string& token,
                                 sdk::plugin::RefreshFunc refreshFunction_,
                                 sdk::rest::TimeLimits limits)
    : serviceSession(std::move(apiURL_), token, std::move(refreshFunction_), limits) {}

std::unique_ptr<Generator> NewGenerator(const std::string& nimbraAPIURL, const std::string& org,
                                        const std::string& token,
                                        sdk::plugin::RefreshFunc refreshFunc,
                                        sdk::rest::TimeLimits limits) {
  const std::string region = utils::GetRegionFromCfAPI(nimbraAPIURL);
  return std::make_unique<generatorClient>(getCorrectGeneratorAPIURL(nimbraAPIURL, org, region),
                                           token, std::move(refreshFunc), limits);
}

std::string getErrorMessageFromGeneratorHTTPResponse(int statusCode, std::string_view body) {
  switch (statusCode) {
    case 400:
      return parseErrorMessage(body).value_or(T("Internal"));
    case 401:
    case 403:
    case 500:
    case 502:
    case 503: {
      std::optional<std::string> message = serviceErrorMessage(body);
      if (!message) return T("Internal");
      return T("UnableToGenerate_MESSAGE", {{"MESSAGE", ColorizeBold(*message, 31)}});
    }
    default:
      return T("UnexpectedError");
  }
}

// Joined with "/" on every system, where a backslash is an ordinary
// character: the name is the same wherever the command runs.
std::string getSdkFilename(const std::string& directory, const std::string& name,
                           const std::string& /*platform*/) {
  return sdk::platform::JoinPath(sdk::platform::PathStyle::Posix, {directory, name + ".zip"});
}

sdk::Result<GeneratorResponse> generatorClient::GenerateSDKFromOpenAPIFile(
    const std::string& name, const std::string& openAPIFilePath, const std::string& platform) {
  if (sdk::Status refused = checkUploadable(openAPIFilePath)) return *refused;
  GeneratorResponse response;
  Outcome outcome = request.PostWithFile(apiURL + kGeneratorPath + "upload/" + platform,
                                         RequestData(), into(response), codegenOrigin(),
                                         RequestFile{openAPIFilePath}, {"name=" + name});
  return submissionResult(outcome, std::move(response));
}

sdk::Result<GeneratorResponse> generatorClient::GenerateSDKFromOpenAPIURL(
    const std::string& name, const std::string& openAPIURL, const std::string& platform) {
  models::GeneratorJobDescriptor descriptor;
  descriptor.Name = name;
  descriptor.OpenAPIURL = openAPIURL;
  Headers headers = codegenOrigin();
  headers.emplace_back("Content-Type", "application/json");
  GeneratorResponse response;
  Outcome outcome = request.PostWithExtraHeaders(apiURL + kGeneratorPath + platform,
                                                 RequestData::Record(models::Encode(descriptor)),
                                                 into(response), headers);
  return submissionResult(outcome, std::move(response));
}

sdk::Result<GeneratorResponse> generatorClient::GenerateSDKFromLocalData(
    const std::string& name, std::string rawSpec, const std::string& platform,
    const std::string& contentType) {
  Headers headers = codegenOrigin();
  headers.emplace_back("Content-Type", contentType);
  GeneratorResponse response;
  // The SDK name is the user's text: as one path segment it cannot address
  // another resource of the service.
  Outcome outcome = request.PostWithExtraHeaders(
      apiURL + kGeneratorPath + sdk::rest::PathEscape(name) + "/" + platform,
      RequestData::Text(std::move(rawSpec)), into(response), headers);
  return submissionResult(outcome, std::move(response));
}

sdk::Status generatorClient::WaitForSDKJobToFinish(const std::string& jobID) {
  // One record for the whole wait: a member that a reply leaves out keeps
  // the value of an earlier poll.
  models::JobStatusResponse job;
  const std::string url = apiURL + kGeneratorPath + sdk::rest::PathEscape(jobID) + "/status";

  auto firstMessage = [&job]() -> std::string {
    return job.Messages.empty() ? std::string() : Sanitize(job.Messages.front().Message);
  };

  // Every poll that does not end the wait counts against the budget and is
  // followed by one interval, so that neither a silent service nor one that
  // answers with something unforeseen is polled without bound.
  for (int polls = 0; polls < kMaxInProgressPolls;) {
    Outcome outcome = request.Get(url, into(job));
    if (outcome.Response) {
      const int code = outcome.StatusCode();
      if (accepted(code)) {
        if (job.Status == "FINISHED") return std::nullopt;
        if (job.Status == "FAILED") {
          return sdk::Error(
              T("GenerationFailedDETAILS", {{"DETAILS", models::Printed(job.Messages)}}));
        }
        if (job.Status == "VALIDATION_FAILED") {
          return sdk::Error(T("InvalidSpecDETAILS", {{"DETAILS", firstMessage()}}));
        }
        if (job.Status == "NONEXISTENT") return sdk::Error(T("Internal"));
      }
      if (code == 404) return sdk::Error(T("Internal"));
      if (!outcome.Failures.empty()) {
        if (job.Messages.empty()) return sdk::Error(T("GenerationError"));
        return sdk::Error(T("GenerationErrorMESSAGE", {{"MESSAGE", firstMessage()}}));
      }
    }
    ++polls;
    std::this_thread::sleep_for(pollingInterval());
  }
  return std::nullopt;
}

sdk::Result<std::string> generatorClient::DownloadSDK(const GeneratorResponse& sdkResponse,
                                                      const std::string& directory,
                                                      const std::string& name,
                                                      const std::string& platform) {
  const std::string filename = getSdkFilename(directory, name, platform);
  const std::string& url = sdkResponse.Job.URL;

  // The archive streams into a temporary file beside the target; the target
  // name appears only when the whole body arrived with status 200. A link in
  // the target's place is replaced, never written through.
  std::optional<sdk::files::AtomicFile> file;
  sdk::Status writeFailure;
  auto open = [&]() -> bool {
    if (file) return true;
    auto created =
        sdk::files::AtomicFile::Create(filename, kArchiveMode, sdk::files::Links::Replace);
    if (!created) {
      writeFailure = created.error();
      return false;
    }
    file.emplace(std::move(*created));
    return true;
  };
  auto sink = [&](std::string_view bytes) -> bool {
    if (!open()) return false;
    if (auto err = file->Write(bytes)) {
      writeFailure = std::move(err);
      return false;
    }
    return true;
  };

  // A body that ends only where the server hung up shows no cut in its
  // framing; the archive's own end does.
  auto whole = [&]() { return file && utils::HasArchiveEnd(file->TempPath()); };

  Outcome outcome = request.Download(url, apiURL, sink, whole);

  auto saveFailed = [&](const sdk::Error& err) {
    return sdk::Error(
        T("UnableToSaveSDK_FILENAME_ERROR",
          {{"FILENAME", ColorizeBold(filename, 34)}, {"ERROR", Colorize(err.Message(), 37)}}));
  };
  if (writeFailure) return saveFailed(*writeFailure);
  if (!outcome.Response) {
    return sdk::Error(T("Unexpected_ERROR", {{"ERROR", Colorize(outcome.Failures.String(), 31)}}));
  }

  const int code = outcome.StatusCode();
  if (code == 404) {
    return sdk::Error(ColorizeBold(T("InternalERROR", {{"ERROR", outcome.Failures.String()}}), 31));
  }
  if (code == 409) std::this_thread::sleep_for(pollingInterval());
  if (code == 200) {
    // An empty archive never reached the sink.
    if (!open()) return saveFailed(*writeFailure);
    if (auto err = file->Commit()) return saveFailed(*err);
    return filename;
  }
  return sdk::Error(
      T("JobTakingTooLong_URL", {{"URL", Colorize(sdk::terminal::SanitizeLine(url), 34)}}));
}

}  // namespace plugin::api
