#pragma once
// What the libcurl transport checks, reachable by tests without libcurl's
// header: the oldest libcurl it accepts, and a seam in front of every option
// it sets, so that a test can play a libcurl that lacks or refuses one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sdk::rest::detail {

/// The oldest libcurl accepted, packed as curl_version_info packs it
/// (0xXXYYZZ): 7.61.0, RHEL 8's, the oldest the tests play. Before 7.66.0
/// and 7.68.0 (curl_multi_poll, curl_multi_wakeup) the I/O thread waits
/// with curl_multi_wait on a pipe of its own.
inline constexpr unsigned kOldestLibcurl = 0x073d00;

/// "7.68.0" from a packed version number.
std::string LibcurlVersionText(unsigned versionNum);

/// Why a libcurl of this version cannot be used; nothing when it can.
std::optional<std::string> LibcurlTooOld(unsigned versionNum);

/// What a test makes of one option the transport sets.
enum class OptionFault {
  None,     // set it as usual
  Unknown,  // as a libcurl that does not know the option answers
  Refused,  // as a libcurl that knows it but will not take the value
};

/// Asked with the option's name ("CURLOPT_PROTOCOLS_STR") before each option
/// of a transfer is set. For tests only; no hook: every option is set.
using OptionHook = std::function<OptionFault(std::string_view option)>;
void SetOptionHookForTesting(OptionHook hook);

}  // namespace sdk::rest::detail
