#pragma once
// Small URL helpers the peers share.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

/// "%41+b" -> "A b" when plusIsSpace (query and form bodies), "A+b" otherwise.
std::string PercentDecode(const std::string& text, bool plusIsSpace);
/// Escapes everything but unreserved characters, so the text stays one path segment.
std::string PercentEncode(const std::string& text);
/// Splits "a=1&b=%20" into decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> ParseQuery(const std::string& query);

struct Url {
  std::string scheme;  // lower case
  std::string host;    // brackets of IPv6 literals removed
  int port = 0;
  std::string target;  // path and query, "/" at least
};
/// Absolute http or https URLs only.
std::optional<Url> ParseUrl(const std::string& text);

bool IsLoopbackHost(const std::string& host);

}  // namespace emulator
