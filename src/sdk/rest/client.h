#pragma once
// The one road of every HTTP request: `Client::Send` builds the request, sends
// it through the transport, follows its redirects by the request's own rules,
// answers 429 by waiting and sending again, and hands back the whole reply.
// `Client::Do` is the JSON face over it: default headers in, the reply decoded
// into a success or an error record.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sdk/error.h"
#include "sdk/rest/transport.h"

namespace sdk::rest {

/// Fills a record from a reply's JSON value, as the record codec
/// (sdk/codec) does; a failure means the value does not fit the record (as a
/// number does not fit an object). An empty one leaves the reply unread.
using ReplyInto = std::function<Status(const nlohmann::json&)>;

/// An error reply that could not be decoded into an error record.
struct ErrorResponse {
  int StatusCode = 0;
  std::string Message;  // the reply body

  /// "Error response from server. Status code: %v; message: %v".
  std::string Text() const;
};

/// The failure of a success reply that holds no JSON value.
Error ErrEmptyResponseBody();

/// The reply (status and headers; the body has been consumed) and the failure.
struct DoResult {
  std::optional<Response> Reply;
  Status Err;
};

/// The rules a browser-like client applies: 301, 302 and 303 turn a POST into
/// a GET without body, 307 and 308 repeat the request as it was.
RedirectPolicy DefaultRedirects();

/// `policy`, refusing every redirect that leaves the origin of the URL it
/// redirects from (a change of scheme, host or port, https to http included).
RedirectPolicy SameOriginOnly(RedirectPolicy policy);

/// How a 429 reply is answered: wait, then send the same request again.
struct RetryPolicy {
  int MaxRetries = 3;
  std::chrono::milliseconds Cap{30000};
  std::chrono::milliseconds Default{2000};  // without a Retry-After header
};

/// The wait that a Retry-After value asks for (delay seconds or an HTTP
/// date), within the policy's cap; `now` reads dates against the clock.
std::chrono::milliseconds RetryAfterDelay(std::string_view value, const RetryPolicy& policy,
                                          std::chrono::system_clock::time_point now);

class Client {
 public:
  /// Sends with; none means the process's default transport.
  Transport* HTTPClient = nullptr;
  /// Added to every request of `Do` for each name the request does not carry.
  HeaderList DefaultHeader;
  /// The 429 answer; tests shorten it.
  RetryPolicy Retry;
  /// The connect and stall limits of every request it sends, its redirects
  /// and retries included.
  TimeLimits Limits;

  /// The request built and sent, its redirects followed, a 429 retried; the
  /// reply whole. A body that broke off is a failure.
  Result<Response> Send(const Request& r) const;

  /// Sends `r` with JSON defaults (Accept and Content-Type "application/json"
  /// unless set, the default headers, the browser redirects unless the
  /// request names its own) and decodes a success reply into `respV` and an
  /// error reply into `errV`; either may be absent.
  DoResult Do(const Request& r, const ReplyInto& respV = {}, const ReplyInto& errV = {}) const;

 private:
  Result<Reply> exchange(const Request& built) const;
  Result<Reply> follow(const Request& built) const;
};

}  // namespace sdk::rest
