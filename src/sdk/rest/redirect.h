#pragma once
// Redirects, followed on our side of the transport so that each caller states
// its own rules. A follow-up never carries the Authorization header.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/rest/transport.h"

namespace sdk::rest {

struct RedirectPolicy {
  /// Follow-ups allowed after the first request; one more redirect fails.
  int MaxRedirects = 10;
  /// The method of the follow-up to a reply `status` to a `method` request, or
  /// none to stop and hand that reply back. A changed method drops the body.
  std::function<std::optional<std::string>(std::string_view method, int status)> Follow;
};

/// The rules a browser-like client applies: 301, 302 and 303 turn a POST into
/// a GET without body, 307 and 308 repeat the request as it was.
RedirectPolicy DefaultRedirects();

/// Sends `request` and follows its redirects by `policy`. A redirect without
/// Location is handed back as the reply. `request` itself is left as it was
/// (a caller may send it again); a follow-up is a copy.
Exchange SendFollowingRedirects(Transport& transport, const TransportRequest& request,
                                const RedirectPolicy& policy);

}  // namespace sdk::rest
