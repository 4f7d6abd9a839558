#pragma once
// The HTTP transport: one request, one reply, nothing else. It never follows
// a redirect (callers apply their own rules, see redirect.h), opens a new
// connection for every request, ignores proxy settings of the environment and
// always verifies server certificates, trusting the system store plus the
// file in SSL_CERT_FILE and the directory in SSL_CERT_DIR when they are set.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/error.h"

namespace sdk::rest {

/// Header fields in wire order. Names compare without regard to case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Case-insensitive comparison of header names.
inline bool SameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

/// First value of the header `name`, or the empty text.
inline std::string HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (SameHeaderName(key, name)) return value;
  }
  return "";
}

/// Whether `headers` holds the header `name`.
inline bool HasHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& field : headers) {
    if (SameHeaderName(field.first, name)) return true;
  }
  return false;
}

/// Removes every field called `name`.
inline void RemoveHeader(HeaderList& headers, std::string_view name) {
  std::erase_if(headers, [name](const auto& field) { return SameHeaderName(field.first, name); });
}

/// "Get", "Post": a method as it leads a failure text.
inline std::string OperationName(std::string_view method) {
  std::string out(method);
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

/// A reply: status line and headers, and the body unless it was streamed.
struct Response {
  int StatusCode = 0;
  HeaderList Header;
  std::string Body;

  std::string Get(std::string_view name) const { return HeaderValue(Header, name); }
};

/// Receives a reply body piece by piece. Returning false aborts the exchange.
using BodySink = std::function<bool(std::string_view bytes)>;

struct TransportRequest {
  std::string Method = "GET";
  std::string URL;
  /// Sent exactly as given; the transport adds only its standard headers
  /// (Host, User-Agent, Accept when missing, Content-Length).
  HeaderList Header;
  /// Sent when not empty, or whenever the method is POST, PUT or PATCH.
  std::string Body;
  /// No limit when absent; meant for tests and fault drills.
  std::optional<std::chrono::milliseconds> Timeout;
  /// When set, reply bodies go here and `Response::Body` stays empty...
  BodySink Sink;
  /// ...for the replies this accepts (by status and headers); when unset, for
  /// every reply. The bodies of the others stay in `Response::Body`.
  std::function<bool(const Response& head)> SinkWhen;
};

/// What one exchange gave. `Reply` is present once a status line and the
/// headers arrived; `Failure` is set when the exchange failed, before the reply
/// (no `Reply`) or while its body was read (with the `Reply` so far).
struct Exchange {
  std::optional<Response> Reply;
  Status Failure;

  bool ok() const { return Reply.has_value() && !Failure; }
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Exchange Send(const TransportRequest& request) = 0;
};

/// The process's transport (libcurl, from the I/O module).
Transport& DefaultTransport();

}  // namespace sdk::rest
