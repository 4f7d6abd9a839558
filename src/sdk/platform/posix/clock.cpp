/*
 * Reads a calendar time as UTC; timegm may normalise its argument, hence the copy.
 */
#include "sdk/platform/clock.h"

namespace sdk::platform {

std::int64_t UtcSeconds(const std::tm& time) {
  std::tm copy = time;
  return timegm(&copy);
}

}  // namespace sdk::platform
