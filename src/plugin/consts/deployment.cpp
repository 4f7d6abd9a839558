/*
 * Answers each service address and the cloud domain from the environment or from a built-in
 * literal, through one shared helper.
 */
#include "plugin/consts/deployment.h"

#include <cstdlib>

namespace plugin::consts {

namespace {

// Reads the environment on each call and keeps nothing, so a variable changed while the process
// runs shows in the next answer.
std::string setting(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  // The null test must come first, since the second test dereferences value. A variable set to ""
  // therefore gives builtIn, as an unset one does.
  return value != nullptr && *value != '\0' ? value : builtIn;
}

}  // namespace

std::string ServiceProductionBaseURL() {
  return setting("VANTLE_SERVICE_PRODUCTION_URL", "https://vantle.ng.nimbra.cloud");
}

std::string ServiceStagingBaseURL() {
  return setting("VANTLE_SERVICE_STAGING_URL", "https://vantle.stage1.ng.nimbra.cloud");
}

std::string ServiceDevStagingBaseURL() {
  return setting("VANTLE_SERVICE_DEV_STAGING_URL", "https://vantle-dev.stage1.ng.nimbra.cloud");
}

std::string CFGatewayProductionBaseURL() {
  return setting("VANTLE_CF_GATEWAY_PRODUCTION_URL", "https://cfgw.ng.nimbra.cloud");
}

std::string CFGatewayStagingBaseURL() {
  return setting("VANTLE_CF_GATEWAY_STAGING_URL", "https://cfgw.stage1.ng.nimbra.cloud");
}

std::string CloudDomain() { return setting("VANTLE_CLOUD_DOMAIN", "nimbra.cloud"); }

}  // namespace plugin::consts
