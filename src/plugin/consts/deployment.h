#pragma once
// Where this deployment's services live. Each value is built in and can be
// replaced from the environment (a non-empty variable wins), which is how the
// tests and the emulator aim the plug-in at 127.0.0.1.
//
// The service and gateway URLs are templates for the default region: the
// first "ng" in each is the region label that callers replace. They are
// absolute https URLs without a trailing slash; request paths are appended.

#include <string>

namespace plugin::consts {

/// Production generator and validator service. VANTLE_SERVICE_PRODUCTION_URL.
std::string ServiceProductionBaseURL();
/// Staging generator and validator service. VANTLE_SERVICE_STAGING_URL.
std::string ServiceStagingBaseURL();
/// Development staging service for the sandbox organisation, used as is.
/// VANTLE_SERVICE_DEV_STAGING_URL.
std::string ServiceDevStagingBaseURL();
/// Production regional Cloud Foundry API gateway. VANTLE_CF_GATEWAY_PRODUCTION_URL.
std::string CFGatewayProductionBaseURL();
/// Staging regional Cloud Foundry API gateway. VANTLE_CF_GATEWAY_STAGING_URL.
std::string CFGatewayStagingBaseURL();
/// The cloud's domain as written in the host's API endpoints. VANTLE_CLOUD_DOMAIN.
std::string CloudDomain();

}  // namespace plugin::consts
