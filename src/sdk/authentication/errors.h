#pragma once
// The failures a login server can report for a token request.

#include <string>

#include "sdk/error.h"

namespace sdk::authentication {

/// The login server rejected the token itself (expired or revoked refresh token).
struct InvalidTokenError {
  std::string Description;

  std::string Message() const;
  sdk::Error ToError() const { return sdk::Error(Message()); }
};

/// Any other failure the login server named, or a failed reply that named none.
struct ServerError {
  int StatusCode = 0;
  std::string ErrorCode;
  std::string Description;

  std::string Message() const;
  sdk::Error ToError() const { return sdk::Error(Message()); }
};

}  // namespace sdk::authentication
