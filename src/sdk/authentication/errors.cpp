/*
 * Words the two login failures; a ServerError without a code keeps its label, giving "error code:
 * , message: ".
 */
#include "sdk/authentication/errors.h"

namespace sdk::authentication {

std::string InvalidTokenError::Message() const { return "Invalid token: " + Description; }

std::string ServerError::Message() const {
  return "Server error, Status code: " + std::to_string(StatusCode) + "; error code: " + ErrorCode +
         ", message: " + Description;
}

}  // namespace sdk::authentication
