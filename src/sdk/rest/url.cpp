/*
 * Splits URL text into parts, joins them again, and builds on that pair to compare origins,
 * resolve references and add query parameters. ParseURL cuts fragment, query, scheme and authority
 * in that order, so each cut sees only what the earlier ones left, and String puts the parts back
 * together. SameOrigin, ResolveReference and AddQuery go through ParseURL and give up when it
 * fails, while CheckHTTPScheme looks only at the text before the first colon. Parts stay
 * percent-encoded inside a URL; ParseQuery decodes keys and values after splitting them.
 */
#include "sdk/rest/url.h"

#include <algorithm>
#include <cctype>

namespace sdk::rest {
namespace {

// Takes an unsigned char because the <cctype> functions are undefined for negative values, which a
// plain char holding a UTF-8 byte can be.
bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Returns -1 for a non-digit, since 0 is a valid result; callers must check before combining two
// digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// Characters a server or the transport would not accept raw in a request
// target: they are escaped when a Location is turned into the next URL.
std::string escapeUnsafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // "%" passes through, so an escape already in the text is not escaped twice. Bytes from 0x80
    // up are escaped one by one.
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      appendEscaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Moves the path segment by segment from input to output, and each ".." drops the last segment
// moved. "/a/b/../c" moves "/a" and "/b", then "/../c" shrinks to "/c" and output to "/a", giving
// "/a/c". Each pass shortens input, so the loop ends.
std::string removeDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.replace(0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      auto cut = output.rfind('/');
      // With no slash in output it is emptied, so surplus ".." segments stop at the root.
      output.erase(cut == std::string::npos ? 0 : cut);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Searching from 1 lets a leading slash travel with its segment and leaves the next slash in
      // input for the dot checks above.
      auto next = input.find('/', 1);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

}  // namespace

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  if (HasAuthority) {
    out += "//";
    if (!UserInfo.empty()) out += UserInfo + "@";
    out += Host;
    if (!Port.empty()) out += ":" + Port;
  }
  out += Path;
  if (HasQuery) out += "?" + RawQuery;
  if (HasFragment) out += "#" + Fragment;
  return out;
}

std::string URL::Origin() const {
  if (!HasAuthority || Host.empty() || (Scheme != "http" && Scheme != "https")) return "";
  // The port is not empty from here on, so size() - 1 below cannot wrap; it also keeps one digit
  // of an all-zero port, "000" becoming "0".
  std::string port = Port.empty() ? (Scheme == "https" ? "443" : "80") : Port;
  // "0080" and "80" name the same port.
  port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
  return Scheme + "://" + Host + ":" + port;
}

Result<URL> ParseURL(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return Error("invalid control character in URL");
  }
  URL url;
  std::string_view rest = text;

  // The fragment is cut first because it may contain "?": "a#b?c" has no query.
  auto fragmentAt = rest.find('#');
  if (fragmentAt != std::string_view::npos) {
    url.HasFragment = true;
    url.Fragment = std::string(rest.substr(fragmentAt + 1));
    rest = rest.substr(0, fragmentAt);
  }
  auto queryAt = rest.find('?');
  if (queryAt != std::string_view::npos) {
    url.HasQuery = true;
    url.RawQuery = std::string(rest.substr(queryAt + 1));
    rest = rest.substr(0, queryAt);
  }
  auto colon = rest.find(':');
  // A colon after the first slash belongs to the path, as in "a/b:c". Without a slash, find
  // returns npos, the largest value, so the comparison holds.
  if (colon != std::string_view::npos && colon < rest.find('/')) {
    if (colon == 0) return Error("missing protocol scheme");
    if (validScheme(rest.substr(0, colon))) {
      url.Scheme = toLower(rest.substr(0, colon));
      rest = rest.substr(colon + 1);
    }
  }
  if (rest.rfind("//", 0) == 0) {
    url.HasAuthority = true;
    rest = rest.substr(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      url.UserInfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view hostPort = authority;
    std::string_view port;
    // A bracketed host is cut at "]" first, as its own colons would mislead the port search:
    // "[::1]:80" gives "[::1]" and ":80".
    if (!hostPort.empty() && hostPort[0] == '[') {
      auto close = hostPort.find(']');
      if (close == std::string_view::npos) return Error("missing ']' in host");
      port = hostPort.substr(close + 1);
      hostPort = hostPort.substr(0, close + 1);
      if (!port.empty() && port[0] != ':') return Error("invalid port after host");
    } else {
      auto portColon = hostPort.rfind(':');
      if (portColon != std::string_view::npos) {
        port = hostPort.substr(portColon);
        hostPort = hostPort.substr(0, portColon);
      }
    }
    // Both branches leave the colon at the front of port. For "h:" nothing follows it, and Port
    // stays empty as if none were written.
    if (!port.empty()) {
      port.remove_prefix(1);
      if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return Error("invalid port \":" + std::string(port) + "\" after host");
      }
      url.Port = std::string(port);
    }
    for (unsigned char c : hostPort) {
      if (c == ' ' || c == '/' || c == '?' || c == '#' || c == '@') {
        return Error("invalid character in host name");
      }
    }
    url.Host = toLower(hostPort);
  }
  url.Path = std::string(rest);
  return url;
}

Status CheckHTTPScheme(std::string_view url) {
  const auto colon = url.find(':');
  std::string scheme;
  if (colon != std::string_view::npos && validScheme(url.substr(0, colon))) {
    scheme = toLower(url.substr(0, colon));
  }
  if (scheme == "http" || scheme == "https") return std::nullopt;
  return Error("unsupported protocol scheme \"" + scheme + "\"");
}

bool SameOrigin(std::string_view a, std::string_view b) {
  auto ua = ParseURL(a);
  auto ub = ParseURL(b);
  if (!ua || !ub) return false;
  std::string oa = ua->Origin();
  // Two URLs without an origin both yield "", so the empty result must be ruled out before
  // comparing.
  return !oa.empty() && oa == ub->Origin();
}

Result<std::string> ResolveReference(std::string_view base, std::string_view reference) {
  auto b = ParseURL(base);
  if (!b) return b.error();
  if (b->Scheme.empty()) return Error("base URL is not absolute");
  auto r = ParseURL(reference);
  if (!r) return r.error();

  URL t;
  if (!r->Scheme.empty()) {
    t = *r;
    t.Path = removeDotSegments(r->Path);
  } else {
    if (r->HasAuthority) {
      t = *r;
      t.Path = removeDotSegments(r->Path);
    } else {
      t.HasAuthority = b->HasAuthority;
      t.UserInfo = b->UserInfo;
      t.Host = b->Host;
      t.Port = b->Port;
      // An empty reference path keeps the base path as it is, and the base query too unless the
      // reference brings its own.
      if (r->Path.empty()) {
        t.Path = b->Path;
        t.HasQuery = r->HasQuery || b->HasQuery;
        t.RawQuery = r->HasQuery ? r->RawQuery : b->RawQuery;
      } else {
        if (r->Path[0] == '/') {
          t.Path = removeDotSegments(r->Path);
        } else {
          std::string merged;
          if (b->HasAuthority && b->Path.empty()) {
            merged = "/" + r->Path;
          } else {
            // The reference replaces what follows the last slash of the base path: "/b/c/d" and
            // "../g" merge to "/b/c/../g", which becomes "/b/g".
            auto slash = b->Path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : b->Path.substr(0, slash + 1)) +
                     r->Path;
          }
          t.Path = removeDotSegments(merged);
        }
        t.HasQuery = r->HasQuery;
        t.RawQuery = r->RawQuery;
      }
    }
    t.Scheme = b->Scheme;
  }
  // A fragment never travels in a request.
  t.HasFragment = false;
  t.Fragment.clear();
  if (t.HasAuthority && t.Path.empty()) t.Path = "/";
  t.Path = escapeUnsafe(t.Path);
  t.RawQuery = escapeUnsafe(t.RawQuery);
  return t.String();
}

std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A literal "+" is not unreserved and becomes "%2B", so it cannot be mistaken for a blank.
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      // "%26" gives 2 * 16 + 6 = 38, which is "&". The decoded byte is not examined again, so
      // "%2B" yields "+" and not a blank.
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string PathEscape(std::string_view segment) {
  // Dots are unreserved and would pass the loop below unchanged, so these two segments are handled
  // whole.
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

QueryPairs ParseQuery(std::string_view rawQuery) {
  QueryPairs pairs;
  while (!rawQuery.empty()) {
    auto amp = rawQuery.find('&');
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its key or value.
    std::string_view piece = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(QueryUnescape(key), QueryUnescape(value));
  }
  return pairs;
}

std::string EncodeQuery(const std::map<std::string, std::vector<std::string>>& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    std::string escapedKey = QueryEscape(key);
    for (const auto& value : list) {
      // Each pair writes at least "=", so a non-empty out means that a pair came before.
      if (!out.empty()) out += '&';
      out += escapedKey + "=" + QueryEscape(value);
    }
  }
  return out;
}

Result<std::string> AddQuery(std::string_view url, const QueryPairs& extra) {
  auto parsed = ParseURL(url);
  if (!parsed) return parsed.error();
  std::map<std::string, std::vector<std::string>> values;
  // The URL's own values go in before the extra ones and so come first under a shared key. The map
  // sorts the keys, so their written order is lost.
  for (auto& [key, value] : ParseQuery(parsed->RawQuery)) values[key].push_back(value);
  for (const auto& [key, value] : extra) values[key].push_back(value);
  parsed->RawQuery = EncodeQuery(values);
  parsed->HasQuery = !parsed->RawQuery.empty();
  return parsed->String();
}

}  // namespace sdk::rest
