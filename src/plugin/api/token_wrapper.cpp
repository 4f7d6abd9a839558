#include "plugin/api/token_wrapper.h"

#include <exception>
#include <utility>

#include "sdk/rest/client.h"
#include "sdk/rest/url.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::api {
namespace {

constexpr const char* kRefreshFailed = "Token failed to refresh";

// GET follows 301, 302, 303 and 307; POST follows 302 and 303 as a GET without
// body; DELETE follows nothing.
const sdk::rest::RedirectPolicy& wrapperRedirects() {
  static const sdk::rest::RedirectPolicy policy = [] {
    sdk::rest::RedirectPolicy p;
    p.MaxRedirects = 10;
    p.Follow = [](std::string_view method, int status) -> std::optional<std::string> {
      if (method == "GET" && (status == 301 || status == 302 || status == 303 || status == 307)) {
        return "GET";
      }
      if (method == "POST" && (status == 302 || status == 303)) return "GET";
      return std::nullopt;
    };
    return p;
  }();
  return policy;
}

// "key=value" arguments: the key is the text before the first "=", the value
// all that follows it.
sdk::rest::QueryPairs splitQuery(const std::vector<std::string>& query) {
  sdk::rest::QueryPairs pairs;
  for (const auto& argument : query) {
    auto eq = argument.find('=');
    if (eq == std::string::npos) {
      pairs.emplace_back(argument, "");
    } else {
      pairs.emplace_back(argument.substr(0, eq), argument.substr(eq + 1));
    }
  }
  return pairs;
}

Outcome noReply(sdk::Error failure) {
  Outcome outcome;
  outcome.Failures.Add(std::move(failure));
  return outcome;
}

}  // namespace

std::string FailureList::String() const {
  std::string out = "[";
  for (size_t i = 0; i < errors_.size(); ++i) {
    if (i > 0) out += ' ';
    out += errors_[i].Message();
  }
  // The failures quote what peers sent (a Location, a reply): shown, never obeyed.
  return sdk::terminal::Sanitize(out + "]");
}

TokenWrapper::TokenWrapper(std::string token, sdk::plugin::RefreshFunc refreshFunc,
                           sdk::rest::TimeLimits limits, sdk::rest::Transport* transport)
    : token_(std::move(token)), refreshFunc_(std::move(refreshFunc)) {
  client_.HTTPClient = transport;
  client_.Limits = limits;
}

Outcome TokenWrapper::Send(sdk::rest::Request request, const Decoder& respStruct, bool withToken) {
  request.Follow(wrapperRedirects());
  if (request.MaxBody() == sdk::rest::kNoLimit) request.LimitBody(sdk::rest::kJSONReplyLimit);
  // Built with the client's limits, so that the client sends it as it is.
  request.Within(client_.Limits);
  // The caller's Content-Type wins over the one the body would bring.
  const std::string callerType = sdk::rest::HeaderValue(request.Header(), "Content-Type");
  // Built once; both attempts send the same bytes, and only the Authorization
  // field, placed before Content-Type, changes with the token.
  auto built = std::move(request).Build();
  if (!built) return noReply(built.error());
  sdk::rest::HeaderList& header = built->Header();
  std::string contentType = callerType;
  if (contentType.empty()) contentType = sdk::rest::HeaderValue(header, "Content-Type");
  if (contentType.empty()) contentType = "application/json";
  sdk::rest::RemoveHeader(header, "Content-Type");
  sdk::rest::RemoveHeader(header, "Authorization");
  const size_t fixedFields = header.size();
  std::string token;
  std::uint64_t renewalsBefore = 0;
  {
    std::lock_guard lock(mutex_);
    token = token_;
    renewalsBefore = renewals_;
  }
  const bool sendToken = withToken && !token.empty();

  auto attempt = [&](const std::string& authorization) -> Outcome {
    header.resize(fixedFields);
    if (sendToken) header.emplace_back("Authorization", authorization);
    header.emplace_back("Content-Type", contentType);
    sdk::Result<sdk::rest::Response> reply = client_.Send(*built);
    if (!reply) return noReply(reply.error());
    Outcome outcome;
    outcome.Body = std::move(reply->Body);
    reply->Body.clear();
    outcome.Response = std::move(*reply);
    if (respStruct) {
      if (auto failure = respStruct(outcome.Body)) outcome.Failures.Add(*failure);
    }
    return outcome;
  };

  Outcome first = attempt(token);
  const int status = first.StatusCode();
  // Without a token sent there is nothing a renewal could change.
  if ((status != 401 && status != 403) || !sendToken) return first;

  {
    std::lock_guard lock(mutex_);
    if (renewals_ == renewalsBefore) {
      ++renewals_;
      lastRenewalRaised_ = nullptr;
      try {
        auto renewed = refreshFunc_ ? refreshFunc_() : sdk::Result<std::string>(sdk::Error(""));
        lastRenewalFailed_ = !renewed;
        if (renewed) token_ = std::move(*renewed);
      } catch (...) {
        // The configuration's error handler ends the command this way.
        lastRenewalFailed_ = true;
        lastRenewalRaised_ = std::current_exception();
      }
    }
    // A renewal tried since this request went out, by it or by another one
    // refused at the same time, decides for both; one that raised an
    // exception raises it in both.
    if (lastRenewalRaised_) std::rethrow_exception(lastRenewalRaised_);
    if (lastRenewalFailed_) return noReply(sdk::Error(kRefreshFailed));
    token = token_;
  }
  return attempt(token);
}

struct SharedRenewal::state {
  std::mutex mutex;
  sdk::plugin::RefreshFunc refresh;
  std::uint64_t renewals = 0;
  sdk::Result<std::string> latest{sdk::Error("")};
  std::exception_ptr raised;  // what the latest renewal raised instead
};

SharedRenewal::SharedRenewal(sdk::plugin::RefreshFunc refresh) : state_(std::make_shared<state>()) {
  state_->refresh = std::move(refresh);
}

sdk::plugin::RefreshFunc SharedRenewal::Face() const {
  std::uint64_t now = 0;
  {
    std::lock_guard lock(state_->mutex);
    now = state_->renewals;
  }
  auto seen = std::make_shared<std::uint64_t>(now);
  return [shared = state_, seen]() -> sdk::Result<std::string> {
    std::lock_guard lock(shared->mutex);
    if (shared->renewals == *seen) {
      shared->raised = nullptr;
      try {
        shared->latest =
            shared->refresh ? shared->refresh() : sdk::Result<std::string>(sdk::Error(""));
      } catch (...) {
        shared->latest = sdk::Error("");
        shared->raised = std::current_exception();
      }
      ++shared->renewals;
    }
    *seen = shared->renewals;
    if (shared->raised) std::rethrow_exception(shared->raised);
    return shared->latest;
  };
}

namespace {

// The request of one operation: the URL with the caller's query arguments
// and extra headers.
sdk::rest::Request operation(std::string method, const std::string& url,
                             const std::vector<std::string>& query, const Headers& headers = {}) {
  sdk::rest::Request request(std::move(method), url);
  for (const auto& [key, value] : splitQuery(query)) request.Query(key, value);
  for (const auto& [name, value] : headers) request.Add(name, value);
  return request;
}

sdk::rest::Request& withData(sdk::rest::Request& request, const RequestData& data) {
  if (data.Bytes()) request.Body(data.Bytes());
  return request;
}

// A path's last component: the service needs the name and its extension,
// not the user's folders.
std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Outcome TokenWrapper::Delete(const std::string& url, const Decoder& respStruct,
                             const std::vector<std::string>& query) {
  return Send(operation("DELETE", url, query), respStruct);
}

Outcome TokenWrapper::DeleteWithExtraHeaders(const std::string& url, const Decoder& respStruct,
                                             const Headers& headers) {
  return Send(operation("DELETE", url, {}, headers), respStruct);
}

Outcome TokenWrapper::Get(const std::string& url, const Decoder& respStruct,
                          const std::vector<std::string>& query) {
  return Send(operation("GET", url, query), respStruct);
}

Outcome TokenWrapper::GetWithExtraHeaders(const std::string& url, const Decoder& respStruct,
                                          const Headers& headers) {
  return Send(operation("GET", url, {}, headers), respStruct);
}

Outcome TokenWrapper::Post(const std::string& url, const RequestData& data,
                           const Decoder& respStruct, const std::vector<std::string>& query) {
  auto request = operation("POST", url, query);
  return Send(withData(request, data), respStruct);
}

Outcome TokenWrapper::PostWithExtraHeaders(const std::string& url, const RequestData& data,
                                           const Decoder& respStruct, const Headers& headers) {
  auto request = operation("POST", url, {}, headers);
  return Send(withData(request, data), respStruct);
}

Outcome TokenWrapper::PostWithFile(const std::string& url, const RequestData& data,
                                   const Decoder& respStruct, const Headers& headers,
                                   const RequestFile& file, const std::vector<std::string>& query) {
  auto request = operation("POST", url, query, headers);
  withData(request, data);
  request.File("file", {.Name = baseName(file.Path),
                        .Content = "",
                        .Type = "application/octet-stream",
                        .Path = file.Path});
  return Send(std::move(request), respStruct);
}

Outcome TokenWrapper::Download(const std::string& url, const std::string& trustedBaseURL,
                               const std::function<bool(std::string_view bytes)>& sink,
                               const std::function<bool()>& whole) {
  sdk::rest::Request request("GET", url);
  request.StreamTo(
      sink, [](const sdk::rest::Response& head) { return head.StatusCode == 200; }, whole);
  return Send(std::move(request), Decoder(), sdk::rest::SameOrigin(url, trustedBaseURL));
}

Outcome GetWithoutToken(const std::string& url, sdk::rest::TimeLimits limits,
                        sdk::rest::Transport* transport) {
  TokenWrapper wrapper("", nullptr, limits, transport);
  sdk::rest::Request request("GET", url);
  request.StopAtHead();
  return wrapper.Send(std::move(request), Decoder(), false);
}

}  // namespace plugin::api
