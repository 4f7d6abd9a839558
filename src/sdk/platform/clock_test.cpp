/*
 * Checks UtcSeconds against known second counts, among them dates whose fields lie outside their
 * usual ranges.
 */
#include "sdk/platform/clock.h"

#include <gtest/gtest.h>

namespace sdk::platform {
namespace {

// Takes the year and month as written and shifts them to tm's counting: 1970 becomes 70, January
// 0. Nothing is normalised, so day 32 reaches UtcSeconds as it is.
std::tm utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  time.tm_isdst = -1;  // ignored for UTC, whatever the local zone does
  return time;
}

TEST(UtcSeconds, CountsFromTheEpochWhateverTheLocalZone) {
  struct Case {
    const char* what;
    std::tm time;
    std::int64_t want;
  };
  // The 2040 count exceeds 2147483647, the largest signed 32-bit value. January 32 must equal
  // February 1, and 90 seconds add 90 to that same count.
  const Case cases[] = {
      {"the epoch", utc(1970, 1, 1, 0, 0, 0), 0},
      {"an HTTP date", utc(1994, 11, 6, 8, 49, 37), 784111777},
      {"a leap day", utc(2000, 2, 29, 23, 59, 59), 951868799},
      {"past 2038", utc(2040, 7, 1, 12, 0, 0), 2224756800},
      {"a day past the month's end", utc(2021, 1, 32, 0, 0, 0), 1612137600},
      {"seconds past the minute", utc(2021, 2, 1, 0, 0, 90), 1612137690},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcSeconds(c.time), c.want) << c.what;
}

}  // namespace
}  // namespace sdk::platform
