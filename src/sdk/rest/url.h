#pragma once
// URL handling for the HTTP layer: parsing into parts, the origin of a URL,
// resolving a redirect's Location, and the percent-encodings of query
// components and path segments. Pure functions, no network.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/error.h"

namespace sdk::rest {

/// A URL split into its generic parts. Parts are kept as written
/// (percent-encoded); `HasAuthority` tells "scheme://host" from "scheme:path".
struct URL {
  std::string Scheme;  // lower case
  bool HasAuthority = false;
  std::string UserInfo;
  std::string Host;  // lower case; an IPv6 literal keeps its brackets
  std::string Port;  // empty when not written
  std::string Path;
  bool HasQuery = false;
  std::string RawQuery;
  bool HasFragment = false;
  std::string Fragment;

  /// The URL written back out.
  std::string String() const;
  /// scheme "://" host ":" port, with the scheme's default port filled in, so
  /// "https://h" and "https://h:443" have the same origin.
  std::string Origin() const;
};

/// Parses an absolute URL or a relative reference.
Result<URL> ParseURL(std::string_view text);

/// Nothing when `url` begins with the scheme http or https (any letter case);
/// otherwise the failure that names the scheme it has, such as
/// `unsupported protocol scheme "gopher"` (an empty name when it has none).
Status CheckHTTPScheme(std::string_view url);

/// Whether both texts are absolute http(s) URLs with the same scheme, host and
/// port. Anything unparsable has no origin and matches nothing.
bool SameOrigin(std::string_view a, std::string_view b);

/// The absolute URL that `reference` (a Location header, say) names when read
/// relative to `base`.
Result<std::string> ResolveReference(std::string_view base, std::string_view reference);

/// Query component encoding: unreserved characters stay, a blank becomes "+",
/// every other byte becomes %XX.
std::string QueryEscape(std::string_view text);
/// Reverses QueryEscape; a malformed escape is kept as written.
std::string QueryUnescape(std::string_view text);

/// Encodes one path segment: only unreserved characters stay, so the text can
/// never add a segment, a query or a fragment. "." and ".." are encoded too,
/// so they cannot climb the path either.
std::string PathEscape(std::string_view segment);

/// Query parameters in the order they were written.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

/// Splits a raw query ("a=1&b=2") into decoded pairs; empty pieces are skipped.
QueryPairs ParseQuery(std::string_view rawQuery);

/// Encodes parameters as a query: keys in ascending byte order, the values of
/// one key in the order given.
std::string EncodeQuery(const std::map<std::string, std::vector<std::string>>& values);

/// `url` with `extra` added to its own query parameters, all re-encoded by
/// EncodeQuery. A URL that does not parse is a failure.
Result<std::string> AddQuery(std::string_view url, const QueryPairs& extra);

}  // namespace sdk::rest
