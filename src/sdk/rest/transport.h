#pragma once
// The one HTTP request type, its reply, and the transport that sends a request
// as it is built. The transport never follows a redirect (the client applies
// the request's own rules, see client.h), keeps connections open for reuse,
// ignores proxy settings of the environment and always verifies server
// certificates, trusting the system store plus the file in SSL_CERT_FILE and
// the directory in SSL_CERT_DIR when they are set.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

/// "content-type" → "Content-Type": the first letter and every letter after a
/// hyphen upper case, the rest lower case. A key holding a character that is
/// not allowed in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

/// A reply: status line and headers, and the body unless it was streamed.
struct Response {
  int StatusCode = 0;
  HeaderList Header;
  std::string Body;

  std::string Get(std::string_view name) const { return HeaderValue(Header, name); }
};

/// What a request sends: bytes held in memory and regular files read while
/// they are sent, one after another. A file is never held whole in memory.
class Payload {
 public:
  struct Piece {
    // When Path is empty. Shared by every copy of the request, so that a
    // request sent again (a renewal, a redirect) holds a large text once.
    std::shared_ptr<const std::string> Bytes;
    std::string Path;    // a regular file, sent whole
    std::uint64_t Size;  // of Bytes, or of the file when it was added
  };

  void Append(std::string bytes);
  void Append(std::shared_ptr<const std::string> bytes);
  /// Adds a regular file; anything else (a directory, a device, a pipe) or
  /// a file that cannot be read is refused with the reason.
  Status AppendFile(const std::string& path);

  std::uint64_t Size() const { return size_; }
  bool Empty() const { return pieces_.empty(); }
  const std::vector<Piece>& Pieces() const { return pieces_; }

 private:
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

/// A file part of a multipart body: bytes, or a file read while it is sent.
struct File {
  std::string Name;     // the file name announced to the server
  std::string Content;  // the bytes sent, when Path is empty
  std::string Type;     // the part's content type; empty: application/octet-stream
  std::string Path;     // when set, the part's content is this file's
};

/// A custom body: nothing, or bytes sent as they are (held, or shared with the
/// caller).
using RequestBody = std::variant<std::monostate, std::string, std::shared_ptr<const std::string>>;

/// Receives a reply body piece by piece. Returning false aborts the exchange.
using BodySink = std::function<bool(std::string_view bytes)>;

/// Which redirects a request follows, and as what. A follow-up never carries
/// the Authorization header; a changed method drops the body.
struct RedirectPolicy {
  /// Follow-ups allowed after the first request; one more redirect fails.
  int MaxRedirects = 10;
  /// The method of the follow-up to a reply `status` to a `method` request,
  /// or none to stop and hand that reply back. No function: nothing followed.
  std::function<std::optional<std::string>(std::string_view method, int status)> Follow;
  /// Whether a redirect from `from` to `to` may be followed at all; a refused
  /// one is a failure. No function: any.
  std::function<bool(std::string_view from, std::string_view to)> Allow;
};

/// No limit on a reply body held in memory.
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
/// The ceiling of a JSON reply: the services and the host's API answer with
/// small records, so a larger reply is refused rather than held in memory.
inline constexpr std::uint64_t kJSONReplyLimit = 32ull * 1024 * 1024;

/// Time limits of an exchange. A reply that moves no byte in either
/// direction for `Stall` fails; a transfer that keeps moving is never cut.
struct TimeLimits {
  std::chrono::seconds Connect{30};
  std::chrono::seconds Stall{120};

  /// The host's `HTTPTimeout` setting: seconds above 0 replace both limits,
  /// anything else keeps the defaults.
  static TimeLimits FromHTTPTimeout(int seconds) {
    TimeLimits limits;
    if (seconds > 0) limits.Connect = limits.Stall = std::chrono::seconds(seconds);
    return limits;
  }
  bool operator==(const TimeLimits&) const = default;
};

/// One HTTP request: what it sends, and how its reply is read. The builder
/// operations collect headers, query parameters, form fields, file parts and
/// a body; `Build` turns them into the request as it goes on the wire, which
/// is what the transport sends.
class Request {
 public:
  Request(std::string method, std::string rawUrl);

  // The builder; each operation returns the same request.
  Request& Method(std::string method);
  /// Adds a header value under the canonical form of `key`.
  Request& Add(std::string_view key, std::string value);
  /// Replaces all values of the header `key` (canonical form) by `value`.
  Request& Set(std::string_view key, std::string value);
  Request& Query(const std::string& key, std::string value);
  Request& Field(const std::string& key, std::string value);
  Request& File(const std::string& name, rest::File file);
  Request& Body(RequestBody body);

  // How the reply is read.
  Request& Follow(RedirectPolicy policy);
  /// Reply bodies go to `sink` instead of `Response::Body`, for the replies
  /// `when` accepts by status and headers (all when it is empty). A body that
  /// ends only where the peer closes the connection (HTTP/1.x with neither a
  /// length nor chunks) cannot show a cut in its framing: then `whole`, when
  /// given, says whether what the sink took is complete, and false makes it a
  /// body that broke off.
  Request& StreamTo(BodySink sink, std::function<bool(const Response& head)> when = {},
                    std::function<bool()> whole = {});
  /// A reply body (not streamed) longer than this fails the request.
  Request& LimitBody(std::uint64_t maxBytes);
  /// The exchange ends once the status line and headers are in; the body is
  /// not read.
  Request& StopAtHead();
  /// A bound on the whole exchange; meant for tests and fault drills.
  Request& Timeout(std::chrono::milliseconds limit);
  /// The connect and stall limits; the client that sends the request sets
  /// its own here.
  Request& Within(TimeLimits limits);

  /// The request as it goes on the wire: the query parameters added to the
  /// URL, the body (files, then form fields, then the custom body) encoded
  /// with its Content-Type, the headers in the order they were added.
  Result<Request> Build() const&;
  /// The same, taking the collections instead of copying them.
  Result<Request> Build() &&;
  /// Whether this is a request as `Build` made it.
  bool Built() const { return built_; }

  const std::string& GetMethod() const { return method_; }
  const std::string& URL() const { return rawUrl_; }
  const HeaderList& Header() const { return header_; }
  HeaderList& Header() { return header_; }
  const Payload& Content() const { return payload_; }
  const RedirectPolicy& Redirects() const { return redirects_; }
  const BodySink& Sink() const { return sink_; }
  const std::function<bool(const Response&)>& SinkWhen() const { return sinkWhen_; }
  const std::function<bool()>& SinkWhole() const { return sinkWhole_; }
  std::uint64_t MaxBody() const { return maxBody_; }
  bool HeadOnly() const { return headOnly_; }
  const std::optional<std::chrono::milliseconds>& TimeLimit() const { return timeout_; }
  const TimeLimits& Limits() const { return limits_; }

  /// For a redirect's follow-up: another URL, and with another method no body.
  void Redirect(std::string url, std::string method);

 private:
  std::string method_;
  std::string rawUrl_;
  HeaderList header_;
  std::map<std::string, std::vector<std::string>> queryParams_;
  std::map<std::string, std::vector<std::string>> formParams_;
  std::map<std::string, std::vector<rest::File>> files_;
  RequestBody body_;
  Payload payload_;  // what Build made of the above
  bool built_ = false;

  RedirectPolicy redirects_;
  BodySink sink_;
  std::function<bool(const Response&)> sinkWhen_;
  std::function<bool()> sinkWhole_;
  std::uint64_t maxBody_ = kNoLimit;
  bool headOnly_ = false;
  std::optional<std::chrono::milliseconds> timeout_;
  TimeLimits limits_;
};

/// How a reply came back: whole, or with a body that broke off after the
/// status line and headers arrived.
struct Reply {
  Response Head;  // with the body read so far
  Status Broken;  // why the body broke off
};

class Transport {
 public:
  virtual ~Transport() = default;
  /// Sends a built request. A failure means no reply at all; a body that
  /// broke off comes back in `Reply::Broken`.
  virtual Result<Reply> Send(const Request& request) = 0;
};

/// Closes the connections kept for reuse, once the transfers in flight are
/// done; later requests open new ones. For a server about to stop.
void CloseIdleConnections();

/// The process's transport: libcurl, opened on first use. When the library
/// cannot be opened the process ends with a message naming the package.
Transport& DefaultTransport();

}  // namespace sdk::rest
