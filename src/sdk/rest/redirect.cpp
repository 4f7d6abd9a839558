#include "sdk/rest/redirect.h"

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

Exchange SendFollowingRedirects(Transport& transport, TransportRequest request,
                                const RedirectPolicy& policy) {
  const std::string operation = OperationName(request.Method);
  for (int redirects = 0;; ++redirects) {
    Exchange exchange = transport.Send(request);
    if (!exchange.ok() || !policy.Follow) return exchange;
    const Response& reply = *exchange.Reply;
    auto method = policy.Follow(request.Method, reply.StatusCode);
    std::string location = reply.Get("Location");
    if (!method || location.empty()) return exchange;

    if (redirects >= policy.MaxRedirects) {
      exchange.Reply.reset();
      exchange.Failure = Error(operation + " \"" + location + "\": stopped after " +
                               std::to_string(policy.MaxRedirects) + " redirects");
      return exchange;
    }
    auto next = ResolveReference(request.URL, location);
    if (!next) {
      exchange.Reply.reset();
      exchange.Failure =
          Error(operation + " \"" + request.URL + "\": failed to parse Location header \"" +
                location + "\": " + next.error().Message());
      return exchange;
    }
    request.URL = std::move(*next);
    RemoveHeader(request.Header, "Authorization");
    if (*method != request.Method) {
      request.Method = std::move(*method);
      request.Body.clear();
      RemoveHeader(request.Header, "Content-Type");
      RemoveHeader(request.Header, "Content-Length");
    }
  }
}

}  // namespace sdk::rest
