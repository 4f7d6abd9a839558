#pragma once
// Calendar time in UTC.

#include <cstdint>
#include <ctime>

namespace sdk::platform {

/// The seconds since 1970-01-01 00:00:00 UTC of a broken-down UTC time
/// (whose fields may lie outside their ranges, as for mktime); the time
/// itself is left as it is.
std::int64_t UtcSeconds(const std::tm& time);

}  // namespace sdk::platform
