#pragma once
// How the service clients pick their base URL from the host's API endpoint,
// and how they shape the access token for the validator and generator
// services. Internal to the api package; the client constructors use them.

#include <string>

namespace plugin::api {

/// The regional Cloud Foundry gateway for the host's API endpoint.
std::string getCorrectCloudFoundryAPIURL(const std::string& cliAPI, const std::string& region);

/// The validator service for the host's API endpoint and targeted organisation.
std::string getCorrectValidatorAPIURL(const std::string& cliAPI, const std::string& org,
                                      const std::string& region);

/// The generator service; unlike the validator it stays in the default region for au-syd.
std::string getCorrectGeneratorAPIURL(const std::string& cliAPI, const std::string& org,
                                      const std::string& region);

/// The validator and generator services expect the scheme word capitalised
/// ("Bearer"): the first "bearer" becomes "Bearer", the rest is unchanged.
std::string cleanServiceToken(const std::string& token);

// One rule under the two names the service clients are known to use.
std::string cleanTokenForOpenAPIValidator(const std::string& token);
std::string cleanTokenForGenerator(const std::string& token);

}  // namespace plugin::api
