/*
 * Takes URLs and form bodies apart and escapes text for them, with plain string functions that
 * keep no state. ParseQuery splits on the raw separators and only then decodes each part through
 * PercentDecode. ParseUrl validates and splits an absolute URL but decodes nothing. Bad escapes
 * are kept as literal text, while a bad URL yields nullopt.
 */
#include "url.h"

#include <algorithm>
#include <cctype>

namespace emulator {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(const std::string& text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two more characters. "%4" at the end, or "%zz", falls through and is copied
    // as it stands.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own increment this steps over all three characters, so a
        // decoded '%' is not decoded again.
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

std::string PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so a two-byte UTF-8 character becomes two escapes, such as "%C3%A9". The
  // unsigned type is also what isalnum requires.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // start ends up one past the size, which stops the loop. Empty items are dropped: "a=1&&b" gives
  // ("a", "1") and ("b", "").
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string item = query.substr(start, end - start);
    if (!item.empty()) {
      // Only the first '=' separates, so "k=a=b" has the value "a=b".
      std::size_t eq = item.find('=');
      std::string key = eq == std::string::npos ? item : item.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
      out.emplace_back(PercentDecode(key, true), PercentDecode(value, true));
    }
    start = end + 1;
  }
  return out;
}

std::optional<Url> ParseUrl(const std::string& text) {
  std::size_t sep = text.find("://");
  if (sep == std::string::npos) return std::nullopt;
  Url url;
  url.scheme = text.substr(0, sep);
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::size_t hostStart = sep + 3;
  std::size_t pathStart = text.find_first_of("/?#", hostStart);
  std::string authority = text.substr(
      hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
  // URLs with user information before the host are refused, as is an empty authority.
  if (authority.find('@') != std::string::npos || authority.empty()) return std::nullopt;
  std::string portText;
  // Brackets protect the colons of an IPv6 literal: "[::1]:8080" gives host "::1" and port text
  // "8080". After the bracket only a colon may follow.
  if (authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      portText = authority.substr(close + 2);
    }
  } else {
    std::size_t colon = authority.rfind(':');
    // Without a colon, npos makes substr take the whole authority.
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) return std::nullopt;
  if (portText.empty()) {
    url.port = url.scheme == "https" ? 443 : 80;
  } else {
    // The five-digit limit keeps stoi from overflowing; 99999 still gets through here and is
    // caught by the range test below.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) {
      return std::nullopt;
    }
    url.port = std::stoi(portText);
    if (url.port <= 0 || url.port > 65535) return std::nullopt;
  }
  url.target = pathStart == std::string::npos ? "/" : text.substr(pathStart);
  std::size_t hash = url.target.find('#');
  if (hash != std::string::npos) url.target.erase(hash);
  // A URL may go straight from host to query: "?q=1" becomes "/?q=1", and a lone fragment, already
  // erased, becomes "/".
  if (url.target.empty() || url.target[0] != '/') url.target.insert(0, "/");
  return url;
}

// Compares spellings without resolving anything, so other loopback forms such as "::1" give false.
bool IsLoopbackHost(const std::string& host) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "127.0.0.1" || lower == "localhost";
}

}  // namespace emulator
