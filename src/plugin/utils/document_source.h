#pragma once
// Helpers around the OpenAPI document and the host's API endpoint: telling
// JSON from YAML, recognising locations on the user's own machine,
// re-indenting JSON for display and reading the region out of the endpoint.

#include <string>
#include <string_view>

#include "sdk/error.h"
#include "sdk/rest/transport.h"

namespace plugin::utils {

/// A document fetched from the user's machine and how to announce it.
struct LocalSpec {
  std::string RawSpec;
  std::string ContentType;  // "application/json" or "text/x-yaml; charset=utf-8"
};

/// Fetches a document with one plain GET (no token, no proxy, redirects
/// followed) and classifies it, by the URL first and then by the content.
/// Any HTTP status counts: an error page is classified like a document. The
/// error's message is ready for the terminal. The request keeps within
/// `limits` (the command's, from the host).
// The URL, the one named argument, comes first, as every caller knows it.
sdk::Result<LocalSpec> GetSpecFromLocalhost(const std::string& url,
                                            sdk::rest::TimeLimits limits = {});

/// True when the whole text is one well-formed JSON value, with nothing but
/// white space around it.
bool IsJSON(std::string_view text);

/// True when the text is a well-formed YAML document (the empty text is).
bool IsYaml(std::string_view text);

/// True when the location names this machine: it contains "127.0.0.1",
/// "localhost", "0.0.0.0", "::1" or "127.0.0.0/8" anywhere.
bool IsLocalHost(std::string_view location);

/// Re-indents a JSON value with four spaces per level, one member or element
/// per line, keeping every value exactly as written (numbers and string
/// escapes included). No line break at the end; malformed input gives "".
std::string PrintFormattedJSON(std::string_view bytes);

/// The region label of an API endpoint such as https://api.au-syd.<domain>
/// or https://api.stage1.ng.<domain>; empty for an endpoint outside the
/// cloud's domain or with no room for a label before the domain.
std::string GetRegionFromCfAPI(std::string_view api);

}  // namespace plugin::utils
