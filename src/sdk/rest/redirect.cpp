/*
 * Picks the method for each follow-up and repeats the request until a reply is final, the exchange
 * fails or the limit is hit. One copy of the request is rewritten from hop to hop, so its changes
 * add up: a dropped body or Authorization header does not come back.
 */
#include "sdk/rest/redirect.h"

#include <optional>
#include <utility>

#include "sdk/rest/url.h"

namespace sdk::rest {

RedirectPolicy DefaultRedirects() {
  RedirectPolicy policy;
  policy.Follow = [](std::string_view method, int status) -> std::optional<std::string> {
    switch (status) {
      case 301:
      case 302:
      case 303:
        return (method == "GET" || method == "HEAD") ? std::string(method) : "GET";
      case 307:
      case 308:
        return std::string(method);
      default:
        return std::nullopt;
    }
  };
  return policy;
}

Exchange SendFollowingRedirects(Transport& transport, const TransportRequest& first,
                                const RedirectPolicy& policy) {
  // Taken from the first request, so a failure after a POST became a GET still starts with "Post".
  const std::string operation = OperationName(first.Method);
  // Made only when a redirect is followed: the first request, big body and
  // all, is sent as the caller holds it.
  std::optional<TransportRequest> followUp;
  for (int redirects = 0;; ++redirects) {
    const TransportRequest& request = followUp ? *followUp : first;
    Exchange exchange = transport.Send(request);
    if (!exchange.ok() || !policy.Follow) return exchange;
    const Response& reply = *exchange.Reply;
    auto method = policy.Follow(request.Method, reply.StatusCode);
    std::string location = reply.Get("Location");
    if (!method || location.empty()) return exchange;

    // With a limit of 10, an ordinary reply to the eleventh request is returned, but a redirect
    // from it fails.
    if (redirects >= policy.MaxRedirects) {
      exchange.Reply.reset();
      exchange.Failure = Error(operation + " \"" + location + "\": stopped after " +
                               std::to_string(policy.MaxRedirects) + " redirects");
      return exchange;
    }
    // A relative Location is resolved against the URL just requested, not the first one.
    auto next = ResolveReference(request.URL, location);
    if (!next) {
      exchange.Reply.reset();
      exchange.Failure =
          Error(operation + " \"" + request.URL + "\": failed to parse Location header \"" +
                location + "\": " + next.error().Message());
      return exchange;
    }
    if (!followUp) followUp = first;
    followUp->URL = std::move(*next);
    RemoveHeader(followUp->Header, "Authorization");
    // Compared with the previous hop: a POST answered by 302 becomes a GET without body, and a
    // later 307 repeats that GET.
    if (*method != followUp->Method) {
      followUp->Method = std::move(*method);
      followUp->Body.clear();
      RemoveHeader(followUp->Header, "Content-Type");
      RemoveHeader(followUp->Header, "Content-Length");
    }
  }
}

}  // namespace sdk::rest
