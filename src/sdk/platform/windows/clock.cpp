#include "sdk/platform/clock.h"

namespace sdk::platform {

std::int64_t UtcSeconds(const std::tm& time) {
  std::tm copy = time;  // _mkgmtime normalises the fields it is given
  return _mkgmtime(&copy);
}

}  // namespace sdk::platform
