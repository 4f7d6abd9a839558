#include <cctype>
#include <regex>
#include <string>

#include "sdk/authentication/authentication.h"
#include "sdk/rest/url.h"

namespace sdk::authentication {
namespace {

// Length of a leading "scheme://", or 0 when the text starts without one.
size_t schemePrefixLength(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  size_t i = 1;
  while (i < url.size()) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  return url.compare(i, 3, "://") == 0 ? i + 3 : 0;
}

}  // namespace

std::string IAMTokenEndpoint(const std::string& apiEndpoint) {
  if (apiEndpoint.empty()) return "";

  // The identity server sits beside the API: its first host label is "iam".
  static const std::regex firstLabel(R"((^https?://)?[^\.]+(\..+)+)");
  const std::string replaced = std::regex_replace(apiEndpoint, firstLabel, "$1iam$2");

  // Tokens only ever travel over TLS, whatever scheme the endpoint was given
  // with; an endpoint without one is read as host, port and path.
  const std::string url = "https://" + replaced.substr(schemePrefixLength(replaced));
  const Result<rest::URL> parsed = rest::ParseURL(url);
  if (!parsed.ok() || parsed->Host.empty()) return "";
  return url;
}

}  // namespace sdk::authentication
