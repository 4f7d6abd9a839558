#include "plugin/api/endpoints.h"

#include <utility>

#include "plugin/api/cloud_foundry.h"
#include "plugin/api/generator.h"
#include "plugin/api/validator.h"
#include "plugin/consts/deployment.h"
#include "plugin/utils/document_source.h"

namespace plugin::api {
namespace {

constexpr const char* kDefaultRegion = "ng";
constexpr const char* kStagingLabel = "stage1";
constexpr const char* kSandboxOrg = "QOR_SAND";

// Every regional template carries the default region label as its first "ng".
// An endpoint outside the cloud domain has no region; cutting "ng" out of the
// host name would aim at a host that does not exist, so the default region is kept.
std::string withRegion(std::string templateURL, const std::string& region) {
  if (region.empty()) return templateURL;
  const size_t at = templateURL.find(kDefaultRegion);
  if (at != std::string::npos) templateURL.replace(at, 2, region);
  return templateURL;
}

bool isStaging(const std::string& cliAPI) {
  return cliAPI.find(kStagingLabel) != std::string::npos;
}

// Organisation names compare in ASCII upper case, whatever the C library's locale.
bool isSandboxOrg(std::string org) {
  for (char& c : org) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return org == kSandboxOrg;
}

// Staging endpoints reach the staging service, the sandbox organisation its
// development instance; everything else the production service.
std::string nonProductionServiceURL(const std::string& org, const std::string& region) {
  if (isSandboxOrg(org)) return consts::ServiceDevStagingBaseURL();
  return withRegion(consts::ServiceStagingBaseURL(), region);
}

std::string capitaliseBearer(std::string token) {
  const size_t at = token.find("bearer");
  if (at != std::string::npos) token[at] = 'B';
  return token;
}

}  // namespace

std::string getCorrectCloudFoundryAPIURL(const std::string& cliAPI, const std::string& region) {
  if (isStaging(cliAPI)) return withRegion(consts::CFGatewayStagingBaseURL(), region);
  return withRegion(consts::CFGatewayProductionBaseURL(), region);
}

std::string getCorrectValidatorAPIURL(const std::string& cliAPI, const std::string& org,
                                      const std::string& region) {
  if (region == "au-syd" || !isStaging(cliAPI))
    return withRegion(consts::ServiceProductionBaseURL(), region);
  return nonProductionServiceURL(org, region);
}

std::string getCorrectGeneratorAPIURL(const std::string& cliAPI, const std::string& org,
                                      const std::string& region) {
  // Unlike the validator, the generator serves au-syd from the default region.
  if (region == "au-syd") return consts::ServiceProductionBaseURL();
  if (!isStaging(cliAPI)) return withRegion(consts::ServiceProductionBaseURL(), region);
  return nonProductionServiceURL(org, region);
}

std::string cleanTokenForOpenAPIValidator(const std::string& token) {
  return capitaliseBearer(token);
}

std::string cleanTokenForGenerator(const std::string& token) { return capitaliseBearer(token); }

// The validator and the generator reach the service with a capitalised scheme
// word, also after a renewal; the Cloud Foundry API takes the token as stored.

openAPIValidator::openAPIValidator(std::string apiURL_, const std::string& token,
                                   sdk::plugin::RefreshFunc refreshFunction_)
    : apiURL(std::move(apiURL_)),
      refreshFunction(std::move(refreshFunction_)),
      request(cleanTokenForOpenAPIValidator(token), [this] { return refreshAndFormatToken(); }) {}

sdk::Result<std::string> openAPIValidator::refreshAndFormatToken() {
  sdk::Result<std::string> token = refreshFunction();
  if (!token) return token;
  return cleanTokenForOpenAPIValidator(*token);
}

generatorClient::generatorClient(std::string apiURL_, const std::string& token,
                                 sdk::plugin::RefreshFunc refreshFunction_)
    : apiURL(std::move(apiURL_)),
      refreshFunction(std::move(refreshFunction_)),
      request(cleanTokenForGenerator(token), [this] { return refreshAndFormatToken(); }) {}

sdk::Result<std::string> generatorClient::refreshAndFormatToken() {
  sdk::Result<std::string> token = refreshFunction();
  if (!token) return token;
  return cleanTokenForGenerator(*token);
}

cloudFoundryAPI::cloudFoundryAPI(std::string apiURL_, std::shared_ptr<OpenAPIValidator> validator_,
                                 const std::string& token, sdk::plugin::RefreshFunc refreshFunc)
    : apiURL(std::move(apiURL_)),
      validator(std::move(validator_)),
      request(token, std::move(refreshFunc)) {}

std::unique_ptr<OpenAPIValidator> NewOpenAPIValidator(const std::string& nimbraAPIURL,
                                                      const std::string& org,
                                                      const std::string& token,
                                                      sdk::plugin::RefreshFunc refreshFunc) {
  const std::string region = utils::GetRegionFromCfAPI(nimbraAPIURL);
  return std::make_unique<openAPIValidator>(getCorrectValidatorAPIURL(nimbraAPIURL, org, region),
                                            token, std::move(refreshFunc));
}

std::unique_ptr<Generator> NewGenerator(const std::string& nimbraAPIURL, const std::string& org,
                                        const std::string& token,
                                        sdk::plugin::RefreshFunc refreshFunc) {
  const std::string region = utils::GetRegionFromCfAPI(nimbraAPIURL);
  return std::make_unique<generatorClient>(getCorrectGeneratorAPIURL(nimbraAPIURL, org, region),
                                           token, std::move(refreshFunc));
}

std::unique_ptr<CloudFoundryAPI> NewCloudFoundryAPI(const std::string& nbAPI,
                                                    std::shared_ptr<OpenAPIValidator> validator,
                                                    const std::string& token,
                                                    sdk::plugin::RefreshFunc refreshFunc) {
  const std::string region = utils::GetRegionFromCfAPI(nbAPI);
  return std::make_unique<cloudFoundryAPI>(getCorrectCloudFoundryAPIURL(nbAPI, region),
                                           std::move(validator), token, std::move(refreshFunc));
}

}  // namespace plugin::api
