#include "sdk/rest/client.h"

#include <cctype>
#include <sstream>
#include <utility>

#include "sdk/rest/multipart.h"
#include "sdk/rest/redirect.h"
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

bool allWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view key) {
  for (unsigned char c : key) {
    if (!isTokenChar(c)) return std::string(key);
  }
  std::string out(key);
  bool upper = true;
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    upper = c == '-';
  }
  return out;
}

Request::Request(std::string method, std::string rawUrl)
    : method_(std::move(method)), rawUrl_(std::move(rawUrl)) {}

Request& Request::Method(std::string method) {
  method_ = std::move(method);
  return *this;
}

Request& Request::Add(std::string_view key, std::string value) {
  header_[CanonicalHeaderKey(key)].push_back(std::move(value));
  return *this;
}

Request& Request::Set(std::string_view key, std::string value) {
  header_[CanonicalHeaderKey(key)] = {std::move(value)};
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

Result<TransportRequest> Request::Build() const {
  TransportRequest out;
  out.Method = method_;
  out.URL = rawUrl_;
  sdk::rest::Header header = header_;

  if (!rawUrl_.empty() && !queryParams_.empty()) {
    QueryPairs extra;
    for (const auto& [key, values] : queryParams_) {
      for (const auto& value : values) extra.emplace_back(key, value);
    }
    auto url = AddQuery(rawUrl_, extra);
    if (!url) return Error("parse \"" + rawUrl_ + "\": " + url.error().Message());
    out.URL = std::move(*url);
  }

  if (!files_.empty()) {
    MultipartWriter writer;
    for (const auto& [field, files] : files_) {
      for (const auto& file : files) writer.AddFile(field, file.Name, file.Type, file.Content);
    }
    for (const auto& [field, values] : formParams_) {
      for (const auto& value : values) writer.AddField(field, value);
    }
    header["Content-Type"] = {writer.ContentType()};
    out.Body = writer.Finish();
  } else if (!formParams_.empty()) {
    out.Body = EncodeQuery(formParams_);
    header["Content-Type"] = {"application/x-www-form-urlencoded"};
  } else if (const auto* bytes = std::get_if<std::string>(&body_)) {
    out.Body = *bytes;
  } else if (const auto* value = std::get_if<nlohmann::json>(&body_)) {
    try {
      out.Body = value->dump();
    } catch (const nlohmann::json::exception& e) {
      return Error(std::string("Invalid JSON request: ") + e.what());
    }
  }

  if (!validMethod(method_)) return Error("net/http: invalid method \"" + method_ + "\"");
  auto parsed = ParseURL(out.URL);
  if (!parsed) return Error("parse \"" + out.URL + "\": " + parsed.error().Message());

  for (const auto& [name, values] : header) {
    for (const auto& value : values) out.Header.emplace_back(name, value);
  }
  return out;
}

Target Target::Record(std::function<Status(const nlohmann::json&)> fill) {
  Target t;
  t.kind_ = Kind::JSON;
  t.fill_ = std::move(fill);
  return t;
}

Target Target::Value(nlohmann::json& out) {
  return Record([&out](const nlohmann::json& value) -> Status {
    out = value;
    return std::nullopt;
  });
}

Target Target::Bytes(std::string& out) {
  Target t;
  t.kind_ = Kind::Bytes;
  t.bytes_ = &out;
  return t;
}

std::string ErrorResponse::Text() const {
  return "Error response from server. Status code: " + std::to_string(StatusCode) +
         "; message: " + Message;
}

Error ErrEmptyResponseBody() { return Error("empty response body"); }

DoResult Client::Do(const Request& r, const Target& respV, const Target& errV) const {
  DoResult result;
  auto built = r.Build();
  if (!built) {
    result.Err = built.error();
    return result;
  }
  TransportRequest request = std::move(*built);

  for (const auto& [key, values] : DefaultHeader) {
    std::string name = CanonicalHeaderKey(key);
    if (HasHeader(request.Header, name)) continue;
    for (const auto& value : values) request.Header.emplace_back(name, value);
  }
  if (!HasHeader(request.Header, "Accept"))
    request.Header.emplace_back("Accept", "application/json");
  if (!HasHeader(request.Header, "Content-Type")) {
    request.Header.emplace_back("Content-Type", "application/json");
  }

  Transport& transport = HTTPClient ? *HTTPClient : DefaultTransport();
  Exchange exchange = SendFollowingRedirects(transport, std::move(request), DefaultRedirects());
  if (!exchange.Reply) {
    result.Err = exchange.Failure;
    return result;
  }
  result.Reply = std::move(exchange.Reply);
  std::string body = std::move(result.Reply->Body);
  result.Reply->Body.clear();
  const int status = result.Reply->StatusCode;

  if (status < 200 || status > 299) {
    if (exchange.Failure) {
      result.Err = Error("Error reading response: " + exchange.Failure->Message());
      return result;
    }
    if (!body.empty() && errV) {
      if (errV.kind_ == Target::Kind::Bytes) {
        *errV.bytes_ = body;
        return result;
      }
      try {
        if (!errV.fill_(nlohmann::json::parse(body))) return result;
      } catch (const nlohmann::json::exception&) {
        // Not JSON: reported below with the body itself.
      }
    }
    result.Err = Error(ErrorResponse{status, body}.Text());
    return result;
  }

  if (exchange.Failure) {
    result.Err = exchange.Failure;
    return result;
  }
  if (!respV) return result;
  if (respV.kind_ == Target::Kind::Bytes) {
    *respV.bytes_ = std::move(body);
    return result;
  }
  if (allWhiteSpace(body)) {
    result.Err = ErrEmptyResponseBody();
    return result;
  }
  // Only the first JSON value counts; what follows it is not read.
  nlohmann::json value;
  try {
    std::istringstream in(body);
    in >> value;
  } catch (const nlohmann::json::exception& e) {
    result.Err = Error(e.what());
    return result;
  }
  result.Err = respV.fill_(value);
  return result;
}

}  // namespace sdk::rest
