#include <cctype>
#include <regex>
#include <string>

#include "sdk/authentication/authentication.h"

namespace sdk::authentication {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Length of a leading "scheme://", or 0 when the text starts without one.
size_t schemePrefixLength(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  size_t i = 1;
  while (i < url.size()) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (std::isalnum(c) || c == '+' || c == '-' || c == '.') {
      ++i;
      continue;
    }
    break;
  }
  return url.compare(i, 3, "://") == 0 ? i + 3 : 0;
}

// Checks what a URL parser would refuse: control characters and blanks,
// broken percent escapes, an empty host and a port that is not a number.
bool validAuthorityAndRest(const std::string& rest) {
  for (size_t i = 0; i < rest.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    if (c == '%' && (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2])))
      return false;
  }
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  if (hostPort.empty()) return false;
  const size_t colon = hostPort.rfind(':');
  const size_t bracket = hostPort.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    if (colon == 0) return false;
    for (size_t i = colon + 1; i < hostPort.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(hostPort[i]))) return false;
  }
  return true;
}

}  // namespace

std::string IAMTokenEndpoint(const std::string& apiEndpoint) {
  if (apiEndpoint.empty()) return "";

  // The identity server sits beside the API: its first host label is "iam".
  static const std::regex firstLabel(R"((^https?://)?[^\.]+(\..+)+)");
  const std::string replaced = std::regex_replace(apiEndpoint, firstLabel, "$1iam$2");

  // Tokens only ever travel over TLS, whatever scheme the endpoint was given with.
  const std::string rest = replaced.substr(schemePrefixLength(replaced));
  if (!validAuthorityAndRest(rest)) return "";
  return "https://" + rest;
}

}  // namespace sdk::authentication
