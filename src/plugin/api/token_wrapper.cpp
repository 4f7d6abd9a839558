#include "plugin/api/token_wrapper.h"

#include <utility>

#include "sdk/rest/multipart.h"
#include "sdk/rest/redirect.h"
#include "sdk/rest/url.h"

namespace plugin::api {
namespace {

using sdk::rest::HeaderList;
using sdk::rest::TransportRequest;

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
  return out + "]";
}

struct TokenWrapper::Call {
  std::string method;
  const std::string& url;
  const Decoder* respStruct = nullptr;
  std::vector<std::string> query{};
  Headers headers{};
  const RequestData* data = nullptr;
  const RequestFile* file = nullptr;
  bool withToken = true;
  const std::function<bool(std::string_view)>* sink = nullptr;
};

TokenWrapper::TokenWrapper(std::string token, sdk::plugin::RefreshFunc refreshFunc,
                           sdk::rest::Transport* transport)
    : token_(std::move(token)), refreshFunc_(std::move(refreshFunc)), transport_(transport) {}

Outcome TokenWrapper::send(const Call& call) {
  // The request is built once; both attempts send the same bytes.
  TransportRequest base;
  base.Method = call.method;
  base.URL = call.url;
  if (!call.query.empty()) {
    auto url = sdk::rest::AddQuery(call.url, splitQuery(call.query));
    if (!url) {
      return noReply(sdk::Error("parse \"" + call.url + "\": " + url.error().Message()));
    }
    base.URL = std::move(*url);
  }

  std::string contentType = "application/json";
  if (call.file) {
    sdk::rest::MultipartWriter writer;
    writer.AddFile("file", call.file->Path, "application/octet-stream", call.file->Content);
    contentType = writer.ContentType();
    base.Body = writer.Finish();
  } else if (call.data && call.data->Bytes()) {
    base.Body = *call.data->Bytes();
  }

  for (const auto& [name, value] : call.headers) {
    if (sdk::rest::SameHeaderName(name, "Authorization")) continue;
    if (sdk::rest::SameHeaderName(name, "Content-Type")) contentType = value;
    if (!sdk::rest::SameHeaderName(name, "Content-Type")) base.Header.emplace_back(name, value);
  }

  if (call.sink) {
    base.Sink = *call.sink;
    base.SinkWhen = [](const sdk::rest::Response& head) { return head.StatusCode == 200; };
  }

  sdk::rest::Transport& transport = transport_ ? *transport_ : sdk::rest::DefaultTransport();

  // Both attempts send `base`; only the Authorization field, placed before
  // Content-Type, changes with the token. The body is never copied.
  const size_t fixedFields = base.Header.size();
  auto attempt = [&]() -> Outcome {
    base.Header.resize(fixedFields);
    const bool sendToken = call.withToken && !token_.empty();
    if (sendToken) base.Header.emplace_back("Authorization", token_);
    base.Header.emplace_back("Content-Type", contentType);

    sdk::rest::Exchange exchange =
        sdk::rest::SendFollowingRedirects(transport, base, wrapperRedirects());
    if (!exchange.ok()) {
      return noReply(exchange.Failure.value_or(sdk::Error("no reply received")));
    }
    Outcome outcome;
    outcome.Body = std::move(exchange.Reply->Body);
    exchange.Reply->Body.clear();
    outcome.Response = std::move(exchange.Reply);
    if (call.respStruct && *call.respStruct) {
      if (auto failure = (*call.respStruct)(outcome.Body)) outcome.Failures.Add(*failure);
    }
    return outcome;
  };

  Outcome first = attempt();
  const int status = first.StatusCode();
  // Without a token sent there is nothing a renewal could change.
  if ((status != 401 && status != 403) || !call.withToken || token_.empty()) return first;

  auto renewed = refreshFunc_ ? refreshFunc_() : sdk::Result<std::string>(sdk::Error(""));
  if (!renewed) return noReply(sdk::Error(kRefreshFailed));
  token_ = std::move(*renewed);
  return attempt();
}

Outcome TokenWrapper::Delete(const std::string& url, const Decoder& respStruct,
                             const std::vector<std::string>& query) {
  return send({.method = "DELETE", .url = url, .respStruct = &respStruct, .query = query});
}

Outcome TokenWrapper::DeleteWithExtraHeaders(const std::string& url, const Decoder& respStruct,
                                             const Headers& headers) {
  return send({.method = "DELETE", .url = url, .respStruct = &respStruct, .headers = headers});
}

Outcome TokenWrapper::Get(const std::string& url, const Decoder& respStruct,
                          const std::vector<std::string>& query) {
  return send({.method = "GET", .url = url, .respStruct = &respStruct, .query = query});
}

Outcome TokenWrapper::GetWithExtraHeaders(const std::string& url, const Decoder& respStruct,
                                          const Headers& headers) {
  return send({.method = "GET", .url = url, .respStruct = &respStruct, .headers = headers});
}

Outcome TokenWrapper::Post(const std::string& url, const RequestData& data,
                           const Decoder& respStruct, const std::vector<std::string>& query) {
  return send(
      {.method = "POST", .url = url, .respStruct = &respStruct, .query = query, .data = &data});
}

Outcome TokenWrapper::PostWithExtraHeaders(const std::string& url, const RequestData& data,
                                           const Decoder& respStruct, const Headers& headers) {
  return send(
      {.method = "POST", .url = url, .respStruct = &respStruct, .headers = headers, .data = &data});
}

Outcome TokenWrapper::PostWithFile(const std::string& url, const RequestData& data,
                                   const Decoder& respStruct, const Headers& headers,
                                   const RequestFile& file, const std::vector<std::string>& query) {
  return send({.method = "POST",
               .url = url,
               .respStruct = &respStruct,
               .query = query,
               .headers = headers,
               .data = &data,
               .file = &file});
}

Outcome TokenWrapper::Download(const std::string& url, const std::string& trustedBaseURL,
                               const std::function<bool(std::string_view bytes)>& sink) {
  return send({.method = "GET",
               .url = url,
               .withToken = sdk::rest::SameOrigin(url, trustedBaseURL),
               .sink = &sink});
}

Outcome GetWithoutToken(const std::string& url, sdk::rest::Transport* transport) {
  TokenWrapper wrapper("", nullptr, transport);
  return wrapper.Get(url, Decoder());
}

}  // namespace plugin::api
