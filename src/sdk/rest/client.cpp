/*
 * Gathers a request's parts, builds them into one URL, header list and payload, and carries the
 * result to its final reply. Build has to run before a transport sees the request, because query
 * values, form fields, files and body wait aside until then. Sending is layered: exchange repeats
 * a send while the answer is 429, follow wraps exchange in the redirect loop, and Send and Do both
 * end in follow. Send hands back whatever status arrives, while Do adds headers and a body limit
 * first, then sorts the reply by status into respV or errV.
 */
#include "sdk/rest/client.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <thread>
#include <utility>

#include "sdk/files/files.h"
#include "sdk/json_bounds.h"
#include "sdk/json_reader.h"
#include "sdk/platform/clock.h"
#include "sdk/rest/multipart.h"
#include "sdk/rest/url.h"

namespace sdk::rest {
namespace {

bool isTokenChar(unsigned char c) {
  static constexpr std::string_view kOthers = "!#$%&'*+-.^_`|~";
  return std::isalnum(c) || kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// A JSON reply (a token, a token request's error) that would build more
// than any real one is refused before anything is built from it.
Status checkShape(std::string_view body) {
  if (auto refused = RefusedShape(body, kReplyJSON)) return Error("invalid JSON: " + *refused);
  return std::nullopt;
}

nlohmann::json parsed(std::string_view body) {
  nlohmann::json value;
  ParseJSON(body, value);
  return value;
}

bool allWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void setHeader(HeaderList& headers, std::string name, std::string value) {
  RemoveHeader(headers, name);
  headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view key) {
  for (unsigned char c : key) {
    if (!isTokenChar(c)) return std::string(key);
  }
  std::string out(key);
  // The flag is true at the start and after a hyphen: "x-codegen-origin" raises x, c and o, and
  // "ACCEPT" ends as "Accept".
  bool upper = true;
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    upper = c == '-';
  }
  return out;
}

void Payload::Append(std::string bytes) {
  if (bytes.empty()) return;
  Append(std::make_shared<const std::string>(std::move(bytes)));
}

void Payload::Append(std::shared_ptr<const std::string> bytes) {
  if (!bytes || bytes->empty()) return;
  // Read before the push, because the pointer is moved from there and is null afterwards.
  const std::uint64_t size = bytes->size();
  size_ += size;
  pieces_.push_back({std::move(bytes), "", size});
}

Status Payload::AppendFile(const std::string& path) {
  // Takes the size now and keeps the path, not the content, so the total holds only while the file
  // stays as it is. On failure nothing is added.
  auto size = files::RegularFileSize(path);
  if (!size) return size.error();
  size_ += *size;
  pieces_.push_back({nullptr, path, *size});
  return std::nullopt;
}

Request::Request(std::string method, std::string rawUrl)
    : method_(std::move(method)), rawUrl_(std::move(rawUrl)) {}

Request& Request::Method(std::string method) {
  method_ = std::move(method);
  return *this;
}

Request& Request::Add(std::string_view key, std::string value) {
  header_.emplace_back(CanonicalHeaderKey(key), std::move(value));
  return *this;
}

Request& Request::Set(std::string_view key, std::string value) {
  setHeader(header_, CanonicalHeaderKey(key), std::move(value));
  return *this;
}

Request& Request::Query(const std::string& key, std::string value) {
  queryParams_[key].push_back(std::move(value));
  return *this;
}

Request& Request::Field(const std::string& key, std::string value) {
  formParams_[key].push_back(std::move(value));
  return *this;
}

Request& Request::File(const std::string& name, rest::File file) {
  files_[name].push_back(std::move(file));
  return *this;
}

Request& Request::Body(RequestBody body) {
  body_ = std::move(body);
  return *this;
}

Request& Request::Follow(RedirectPolicy policy) {
  redirects_ = std::move(policy);
  return *this;
}

Request& Request::StreamTo(BodySink sink, std::function<bool(const Response& head)> when,
                           std::function<bool()> whole) {
  sink_ = std::move(sink);
  sinkWhen_ = std::move(when);
  sinkWhole_ = std::move(whole);
  return *this;
}

Request& Request::LimitBody(std::uint64_t maxBytes) {
  maxBody_ = maxBytes;
  return *this;
}

Request& Request::StopAtHead() {
  headOnly_ = true;
  return *this;
}

Request& Request::Timeout(std::chrono::milliseconds limit) {
  timeout_ = limit;
  return *this;
}

Request& Request::Within(TimeLimits limits) {
  limits_ = limits;
  return *this;
}

// Meant for a built request, whose payload_ already holds the body: a 307 keeps the method and so
// repeats that payload, while a POST that turns into GET loses it with the two headers that
// describe it.
void Request::Redirect(std::string url, std::string method) {
  rawUrl_ = std::move(url);
  // Dropped on each redirect, even one to the same origin; other headers stay, except for the two
  // below.
  RemoveHeader(header_, "Authorization");
  if (method != method_) {
    method_ = std::move(method);
    payload_ = Payload();
    RemoveHeader(header_, "Content-Type");
    RemoveHeader(header_, "Content-Length");
  }
}

Result<Request> Request::Build() const& { return Request(*this).Build(); }

Result<Request> Request::Build() && {
  Request out = std::move(*this);
  // Taking the parts out leaves them empty, so building a built request again adds no query twice
  // and keeps its finished payload_.
  const auto query = std::exchange(out.queryParams_, {});
  const auto form = std::exchange(out.formParams_, {});
  const auto files = std::exchange(out.files_, {});
  RequestBody body = std::exchange(out.body_, std::monostate{});
  out.built_ = true;

  if (!out.rawUrl_.empty() && !query.empty()) {
    QueryPairs extra;
    for (const auto& [key, values] : query) {
      for (const auto& value : values) extra.emplace_back(key, value);
    }
    auto url = AddQuery(out.rawUrl_, extra);
    if (!url) return Error("parse \"" + out.rawUrl_ + "\": " + url.error().Message());
    out.rawUrl_ = std::move(*url);
  }

  // Files win over plain form fields and those over the body. With files present, the fields
  // become parts after the files, and the body is ignored.
  if (!files.empty()) {
    MultipartWriter writer;
    for (const auto& [field, parts] : files) {
      for (const auto& file : parts) {
        if (Status err = writer.AddFile(field, file)) return *err;
      }
    }
    for (const auto& [field, values] : form) {
      for (const auto& value : values) writer.AddField(field, value);
    }
    // Overrides a Content-Type the caller set, since the receiver needs this writer's boundary to
    // split the parts. A plain body leaves that header alone.
    setHeader(out.header_, "Content-Type", writer.ContentType());
    out.payload_ = writer.Finish();
  } else if (!form.empty()) {
    out.payload_.Append(EncodeQuery(form));
    setHeader(out.header_, "Content-Type", "application/x-www-form-urlencoded");
  } else if (auto* bytes = std::get_if<std::string>(&body)) {
    out.payload_.Append(std::move(*bytes));
  } else if (auto* shared = std::get_if<std::shared_ptr<const std::string>>(&body)) {
    out.payload_.Append(std::move(*shared));
  }

  if (!validMethod(out.method_)) return Error("net/http: invalid method \"" + out.method_ + "\"");
  auto parsed = ParseURL(out.rawUrl_);
  if (!parsed) return Error("parse \"" + out.rawUrl_ + "\": " + parsed.error().Message());
  return out;
}

RedirectPolicy DefaultRedirects() {
  RedirectPolicy policy;
  policy.Follow = [](std::string_view method, int status) -> std::optional<std::string> {
    switch (status) {
      case 301:
      case 302:
      case 303:
        // GET and HEAD stay as they are; other methods turn into GET, so a DELETE answered with
        // 302 goes on as a GET.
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

RedirectPolicy SameOriginOnly(RedirectPolicy policy) {
  policy.Allow = [](std::string_view from, std::string_view to) { return SameOrigin(from, to); };
  return policy;
}

std::chrono::milliseconds RetryAfterDelay(std::string_view value, const RetryPolicy& policy,
                                          std::chrono::system_clock::time_point now) {
  // std::clamp needs a low bound no greater than the high one, so Cap must not be negative.
  auto capped = [&policy](std::chrono::milliseconds wait) {
    return std::clamp(wait, std::chrono::milliseconds(0), policy.Cap);
  };
  auto begin = value.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return capped(policy.Default);
  value = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);

  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Nine digits at most reach std::stol, so the number fits even a 32-bit long.
    if (value.size() > 9) return policy.Cap;
    return capped(std::chrono::seconds(std::stol(std::string(value))));
  }
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
  std::tm date{};
  std::istringstream in{std::string(value)};
  in >> std::get_time(&date, "%a, %d %b %Y %H:%M:%S GMT");
  if (in.fail()) return capped(policy.Default);
  // Compared in whole seconds before any conversion: the clock counts in
  // nanoseconds and overflows for a date past 2262 (or before 1677).
  const std::int64_t at = platform::UtcSeconds(date);
  const std::int64_t from = std::chrono::system_clock::to_time_t(now);
  // Rounded up, so a cap of 1500 ms counts as 2 s here and a date 2 s ahead still reaches the
  // exact clamp below.
  const auto capSeconds = std::chrono::ceil<std::chrono::seconds>(policy.Cap).count();
  if (at - from > capSeconds) return policy.Cap;
  // One second of slack, because from may have lost the fraction of now; what lies within it is
  // settled by the clamp, which turns a negative wait into 0.
  if (at - from < -1) return std::chrono::milliseconds(0);
  return capped(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::from_time_t(static_cast<std::time_t>(at)) - now));
}

Result<Reply> Client::exchange(const Request& built) const {
  Transport& transport = HTTPClient ? *HTTPClient : DefaultTransport();
  for (int retries = 0;; ++retries) {
    Result<Reply> reply = transport.Send(built);
    // With MaxRetries 3 a request goes out four times at most, and the last 429 is returned as an
    // ordinary reply. A failed send is not repeated.
    if (!reply || reply->Head.StatusCode != 429 || retries >= Retry.MaxRetries) return reply;
    // Blocks the calling thread. The count starts anew for each redirect hop, since follow calls
    // exchange once per hop.
    std::this_thread::sleep_for(
        RetryAfterDelay(reply->Head.Get("Retry-After"), Retry, std::chrono::system_clock::now()));
  }
}

Result<Reply> Client::follow(const Request& first) const {
  const RedirectPolicy& policy = first.Redirects();
  const std::string operation = OperationName(first.GetMethod());
  // Made only when a redirect is followed: the first request, big body and
  // all, is sent as the caller holds it.
  std::optional<Request> followUp;
  for (int redirects = 0;; ++redirects) {
    const Request& request = followUp ? *followUp : first;
    Result<Reply> reply = exchange(request);
    // Without a Follow rule a 3xx reply goes back as it is: Send adds no such rule, Do does. A
    // broken reply is left for them to judge.
    if (!reply || reply->Broken || !policy.Follow) return reply;
    const Response& head = reply->Head;
    auto method = policy.Follow(request.GetMethod(), head.StatusCode);
    std::string location = head.Get("Location");
    if (!method || location.empty()) return reply;

    // Tested after the reply came in, so a limit of 2 lets three requests out and fails on the
    // third one's redirect.
    if (redirects >= policy.MaxRedirects) {
      return Error(operation + " \"" + location + "\": stopped after " +
                   std::to_string(policy.MaxRedirects) + " redirects");
    }
    auto next = ResolveReference(request.URL(), location);
    if (!next) {
      return Error(operation + " \"" + request.URL() + "\": failed to parse Location header \"" +
                   location + "\": " + next.error().Message());
    }
    // Only http and https are followed, whatever transport sends the follow-up.
    if (Status refused = CheckHTTPScheme(*next)) {
      return Error(operation + " \"" + *next + "\": " + refused->Message());
    }
    if (policy.Allow && !policy.Allow(request.URL(), *next)) {
      return Error(operation + " \"" + request.URL() + "\": redirect to another origin refused");
    }
    // One copy serves the whole chain, so a payload dropped at one hop does not come back at the
    // next.
    if (!followUp) followUp = first;
    followUp->Redirect(std::move(*next), std::move(*method));
  }
}

Result<Response> Client::Send(const Request& r) const {
  // Built again only when it is not, or carries other limits than this
  // client's: every request of a client keeps that client's limits.
  if (!r.Built() || r.Limits() != Limits) {
    auto built = r.Build();
    if (!built) return built.error();
    built->Within(Limits);
    // The request is now built and carries equal limits, so this inner call skips the branch and
    // the recursion ends there.
    return Send(*built);
  }
  Result<Reply> reply = follow(r);
  if (!reply) return reply.error();
  if (reply->Broken) return *reply->Broken;
  return std::move(reply->Head);
}

std::string ErrorResponse::Text() const {
  return "Error response from server. Status code: " + std::to_string(StatusCode) +
         "; message: " + Message;
}

Error ErrEmptyResponseBody() { return Error("empty response body"); }

DoResult Client::Do(const Request& r, const ReplyInto& respV, const ReplyInto& errV) const {
  DoResult result;
  auto built = r.Build();
  if (!built) {
    result.Err = built.error();
    return result;
  }
  Request& request = *built;
  HeaderList& header = request.Header();
  const HeaderList own = header;  // a name the request carries is left alone
  // Compared with the snapshot, not the growing list, so two default entries named X-Trace both go
  // out.
  for (const auto& [key, value] : DefaultHeader) {
    std::string name = CanonicalHeaderKey(key);
    if (!HasHeader(own, name)) header.emplace_back(std::move(name), value);
  }
  // These look at the growing list, so a default header of the client wins over the JSON types.
  if (!HasHeader(header, "Accept")) header.emplace_back("Accept", "application/json");
  if (!HasHeader(header, "Content-Type")) header.emplace_back("Content-Type", "application/json");
  if (!request.Redirects().Follow) request.Follow(DefaultRedirects());
  if (request.MaxBody() == kNoLimit) request.LimitBody(kJSONReplyLimit);
  // Do calls follow directly, past the place where Send applies the limits.
  request.Within(Limits);

  Result<Reply> reply = follow(request);
  if (!reply) {
    result.Err = reply.error();
    return result;
  }
  result.Reply = std::move(reply->Head);
  std::string body = std::move(result.Reply->Body);
  result.Reply->Body.clear();
  const int status = result.Reply->StatusCode;

  if (status < 200 || status > 299) {
    if (reply->Broken) {
      result.Err = Error("Error reading response: " + reply->Broken->Message());
      return result;
    }
    // When errV accepts the record, Err stays empty, so a caller must check the status to tell
    // this from a success. A refused shape, a failed errV or a parse exception falls through to
    // the text error.
    if (!body.empty() && errV) {
      try {
        if (!checkShape(body) && !errV(parsed(body))) return result;
      } catch (const nlohmann::json::exception&) {
        // Not JSON: reported below with the body itself.
      }
    }
    result.Err = Error(ErrorResponse{status, body}.Text());
    return result;
  }

  if (reply->Broken) {
    result.Err = reply->Broken;
    return result;
  }
  // Comes before the blank check, so a caller that wants no record may get an empty body without
  // failure.
  if (!respV) return result;
  if (allWhiteSpace(body)) {
    result.Err = ErrEmptyResponseBody();
    return result;
  }
  if (Status refused = checkShape(body)) {
    result.Err = refused;
    return result;
  }
  // Only the first JSON value counts; what follows it is not read.
  nlohmann::json value;
  try {
    ParseJSON(body, value, JSONEnd::FirstValue);
  } catch (const nlohmann::json::exception& e) {
    result.Err = Error(e.what());
    return result;
  }
  // Outside the try block, so an exception thrown by respV leaves Do instead of becoming Err.
  result.Err = respV(value);
  return result;
}

}  // namespace sdk::rest
