#pragma once
// The generator service client: turns an OpenAPI document into an SDK archive.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "plugin/api/service.h"
#include "plugin/api/token_wrapper.h"
#include "plugin/models/models.h"
#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/transport.h"

namespace plugin::api {

/// Every failure is one text ready for the terminal: translated, coloured.
class Generator {
 public:
  virtual ~Generator() = default;

  /// Saves the finished job's archive as `directory`/`name`.zip and returns
  /// that path. The file appears only once the whole archive arrived.
  virtual sdk::Result<std::string> DownloadSDK(const models::GeneratorResponse& sdkResponse,
                                               const std::string& directory,
                                               const std::string& name,
                                               const std::string& platform) = 0;
  /// Submits a document fetched by the plug-in itself, sent byte for byte.
  virtual sdk::Result<models::GeneratorResponse> GenerateSDKFromLocalData(
      const std::string& name, std::string rawSpec, const std::string& platform,
      const std::string& contentType) = 0;
  /// Uploads a local file.
  virtual sdk::Result<models::GeneratorResponse> GenerateSDKFromOpenAPIFile(
      const std::string& name, const std::string& openAPIFilePath, const std::string& platform) = 0;
  /// Hands the service a URL it fetches the document from.
  virtual sdk::Result<models::GeneratorResponse> GenerateSDKFromOpenAPIURL(
      const std::string& name, const std::string& openAPIURL, const std::string& platform) = 0;

  virtual std::string GetAPIURL() = 0;
  /// Aims later requests at another service base URL.
  virtual void SetAPIURL(const std::string& url) = 0;
  /// The number of time units in one polling interval.
  virtual void SetTimeout(int numberOfSeconds) = 0;
  virtual void SetTimeoutUnits(std::chrono::nanoseconds units) = 0;
  /// Polls the job until it finished (none), failed (the failure) or used up
  /// its 20 in-progress polls (none: the download then reports the delay).
  virtual sdk::Status WaitForSDKJobToFinish(const std::string& jobID) = 0;
};

/// `nimbraAPIURL` and `org` choose the service; `token` is the host's UAA
/// token as stored, `refreshFunc` renews it. Every request keeps within
/// `limits` (the command's, from the host).
// The four named arguments come first, as every caller knows them.
std::unique_ptr<Generator> NewGenerator(const std::string& nimbraAPIURL, const std::string& org,
                                        const std::string& token,
                                        sdk::plugin::RefreshFunc refreshFunc,
                                        sdk::rest::TimeLimits limits = {});

class generatorClient : public Generator, public serviceSession {
 public:
  generatorClient(std::string apiURL_, const std::string& token,
                  sdk::plugin::RefreshFunc refreshFunction_, sdk::rest::TimeLimits limits = {});

  sdk::Result<std::string> DownloadSDK(const models::GeneratorResponse& sdkResponse,
                                       const std::string& directory, const std::string& name,
                                       const std::string& platform) override;
  sdk::Result<models::GeneratorResponse> GenerateSDKFromLocalData(
      const std::string& name, std::string rawSpec, const std::string& platform,
      const std::string& contentType) override;
  sdk::Result<models::GeneratorResponse> GenerateSDKFromOpenAPIFile(
      const std::string& name, const std::string& openAPIFilePath,
      const std::string& platform) override;
  sdk::Result<models::GeneratorResponse> GenerateSDKFromOpenAPIURL(
      const std::string& name, const std::string& openAPIURL, const std::string& platform) override;
  std::string GetAPIURL() override { return apiURL; }
  void SetAPIURL(const std::string& url) override { apiURL = url; }
  void SetTimeout(int numberOfSeconds) override { maxSeconds = numberOfSeconds; }
  void SetTimeoutUnits(std::chrono::nanoseconds units) override { timeUnits = units; }
  sdk::Status WaitForSDKJobToFinish(const std::string& jobID) override;

  /// The wait between two polls of a generation job.
  std::chrono::nanoseconds pollingInterval() const { return maxSeconds * timeUnits; }

 private:
  int maxSeconds = 2;
  std::chrono::nanoseconds timeUnits = std::chrono::seconds(1);
};

/// The message for a rejected submission, by status code and error body.
std::string getErrorMessageFromGeneratorHTTPResponse(int statusCode, std::string_view body);

/// `directory` and `name`.zip joined with "/" and cleaned lexically: empty and
/// "." elements dropped, ".." resolved, repeated slashes collapsed. The
/// platform does not take part in the name.
std::string getSdkFilename(const std::string& directory, const std::string& name,
                           const std::string& platform);

}  // namespace plugin::api
