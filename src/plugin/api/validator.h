#pragma once
// The validator service client: asks whether an OpenAPI document is fit for
// SDK generation.

#include <memory>
#include <string>

#include "plugin/api/service.h"
#include "plugin/api/token_wrapper.h"
#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/transport.h"

namespace plugin::api {

class OpenAPIValidator {
 public:
  virtual ~OpenAPIValidator() = default;

  virtual std::string GetAPIURL() = 0;
  /// Aims later requests at another service base URL.
  virtual void SetAPIURL(const std::string& url) = 0;

  // Each form returns nothing when the service judged the document valid, and
  // otherwise one error whose message is ready for the terminal.

  /// Sends a document fetched from the user's machine, byte for byte, with
  /// its content type ("application/json" or "text/x-yaml; charset=utf-8").
  virtual sdk::Status ValidateOpenAPIDefinitionFromLocalHost(std::string rawSpec,
                                                             const std::string& contentType) = 0;
  /// Names a document that the service fetches itself.
  virtual sdk::Status ValidateOpenAPIDefinitionFromURL(const std::string& openAPIURL) = 0;
  /// Uploads a local file. When no reply comes, the request's failures are
  /// also written as one line to standard output.
  virtual sdk::Status ValidateOpenAPIDefinitonFromFile(const std::string& filePath) = 0;
  /// True when the URL answers 200 to a plain GET (no token) and the service
  /// judges the document there valid.
  virtual bool ValidateOpenAPIExistsAndValidate(const std::string& openAPIURL) = 0;
};

/// `nimbraAPIURL` and `org` choose the service; `token` is the host's UAA
/// token as stored, `refreshFunc` renews it. Every request, the probe of a
/// URL included, keeps within `limits` (the command's, from the host).
// The four named arguments come first, as every caller knows them.
std::unique_ptr<OpenAPIValidator> NewOpenAPIValidator(const std::string& nimbraAPIURL,
                                                      const std::string& org,
                                                      const std::string& token,
                                                      sdk::plugin::RefreshFunc refreshFunc,
                                                      sdk::rest::TimeLimits limits = {});

class openAPIValidator : public OpenAPIValidator, public serviceSession {
 public:
  openAPIValidator(std::string apiURL_, const std::string& token,
                   sdk::plugin::RefreshFunc refreshFunction_, sdk::rest::TimeLimits limits = {});

  std::string GetAPIURL() override { return apiURL; }
  void SetAPIURL(const std::string& url) override { apiURL = url; }

  sdk::Status ValidateOpenAPIDefinitionFromLocalHost(std::string rawSpec,
                                                     const std::string& contentType) override;
  sdk::Status ValidateOpenAPIDefinitionFromURL(const std::string& openAPIURL) override;
  sdk::Status ValidateOpenAPIDefinitonFromFile(const std::string& filePath) override;
  bool ValidateOpenAPIExistsAndValidate(const std::string& openAPIURL) override;
};

}  // namespace plugin::api
