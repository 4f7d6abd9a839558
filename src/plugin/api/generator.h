#pragma once
// The generator service client: turns an OpenAPI document into an SDK archive.

#include <chrono>
#include <memory>
#include <string>

#include "plugin/api/token_wrapper.h"
#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

class Generator {
 public:
  virtual ~Generator() = default;

  virtual std::string GetAPIURL() = 0;
  /// Aims later requests at another service base URL.
  virtual void SetAPIURL(const std::string& url) = 0;
  /// The number of time units in one polling interval.
  virtual void SetTimeout(int numberOfSeconds) = 0;
  virtual void SetTimeoutUnits(std::chrono::nanoseconds units) = 0;
};

/// `nimbraAPIURL` and `org` choose the service; `token` is the host's UAA
/// token as stored, `refreshFunc` renews it.
std::unique_ptr<Generator> NewGenerator(const std::string& nimbraAPIURL, const std::string& org,
                                        const std::string& token,
                                        sdk::plugin::RefreshFunc refreshFunc);

class generatorClient : public Generator {
 public:
  generatorClient(std::string apiURL_, const std::string& token,
                  sdk::plugin::RefreshFunc refreshFunction_);
  // The request layer calls back into this object: it must stay where it is.
  generatorClient(const generatorClient&) = delete;
  generatorClient& operator=(const generatorClient&) = delete;

  std::string GetAPIURL() override { return apiURL; }
  void SetAPIURL(const std::string& url) override { apiURL = url; }
  void SetTimeout(int numberOfSeconds) override { maxSeconds = numberOfSeconds; }
  void SetTimeoutUnits(std::chrono::nanoseconds units) override { timeUnits = units; }

  /// The wait between two polls of a generation job.
  std::chrono::nanoseconds pollingInterval() const { return maxSeconds * timeUnits; }

  /// Renews the token through the host and shapes it for the service; a
  /// failed renewal is passed on as it is.
  sdk::Result<std::string> refreshAndFormatToken();

  TokenWrapper& tokenWrapper() { return request; }

 private:
  std::string apiURL;
  int maxSeconds = 2;
  std::chrono::nanoseconds timeUnits = std::chrono::seconds(1);
  sdk::plugin::RefreshFunc refreshFunction;
  TokenWrapper request;
};

}  // namespace plugin::api
