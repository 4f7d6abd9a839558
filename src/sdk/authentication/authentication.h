#pragma once
// The token clients of the two login systems: the Cloud Foundry UAA server and
// the identity service IAM. They ask for tokens and write the new ones back
// into the core configuration.

#include <memory>
#include <string>

#include "sdk/authentication/errors.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/host_config.h"
#include "sdk/error.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

class UAARepository {
 public:
  virtual ~UAARepository() = default;

  /// Renews the Cloud Foundry session; returns the new access token as stored
  /// (type, blank, token). On failure nothing is stored.
  virtual Result<std::string> RefreshToken() = 0;
  virtual Status AuthenticatePassword(const std::string& username, const std::string& password) = 0;
  virtual Status AuthenticateSSO(const std::string& passcode) = 0;
  virtual Status AuthenticateAPIKey(const std::string& apiKey) = 0;
};

class IAMAuthRepository {
 public:
  virtual ~IAMAuthRepository() = default;

  /// Renews the IAM session, and with it the Cloud Foundry one; returns the
  /// new IAM access token as stored. On failure nothing is stored.
  virtual Result<std::string> RefreshToken() = 0;
  virtual Result<std::string> RefreshTokenWithUpdatedAccounts(
      const configuration::AccountsInfo& updatedAccounts) = 0;
  virtual Status AuthenticatePassword(const std::string& username, const std::string& password) = 0;
  virtual Status AuthenticateAPIKey(const std::string& apiKey) = 0;
};

/// `config` is shared, not owned, and must outlive the repository.
std::unique_ptr<UAARepository> NewUAARepository(configuration::ReadWriter& config,
                                                rest::Client client);
std::unique_ptr<IAMAuthRepository> NewIAMAuthRepository(configuration::ReadWriter& config,
                                                        rest::Client client);

/// The identity server's base URL beside a Cloud Foundry API endpoint: the
/// first host label becomes "iam" and the scheme https. Empty when the
/// endpoint is empty or does not parse.
std::string IAMTokenEndpoint(const std::string& apiEndpoint);

/// The client the host is registered with at the identity service.
/// NIMBRA_IAM_CLIENT_ID and NIMBRA_IAM_CLIENT_SECRET replace the built-in values.
std::string IAMClientID();
std::string IAMClientSecret();

}  // namespace sdk::authentication
