#include "plugin/api/endpoints.h"

#include "plugin/consts/deployment.h"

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

std::string cleanServiceToken(const std::string& token) {
  std::string out = token;
  const size_t at = out.find("bearer");
  if (at != std::string::npos) out[at] = 'B';
  return out;
}

std::string cleanTokenForOpenAPIValidator(const std::string& token) {
  return cleanServiceToken(token);
}

std::string cleanTokenForGenerator(const std::string& token) { return cleanServiceToken(token); }

}  // namespace plugin::api
