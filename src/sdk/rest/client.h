#pragma once
// A small client for JSON services: a request builder and a client that sends
// the request with default headers and decodes the reply into a success or an
// error record.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/error.h"
#include "sdk/rest/transport.h"

namespace sdk::rest {

/// Header fields by canonical name ("Content-Type"), each with its values.
using Header = std::map<std::string, std::vector<std::string>>;
/// Query parameters or form fields, each with its values.
using Values = std::map<std::string, std::vector<std::string>>;

/// "content-type" → "Content-Type": the first letter and every letter after a
/// hyphen upper case, the rest lower case. A key holding a character that is
/// not allowed in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

/// A file part of a multipart body.
struct File {
  std::string Name;     // the file name announced to the server
  std::string Content;  // the bytes sent
  std::string Type;     // the part's content type; empty: application/octet-stream
};

/// A custom body: nothing, bytes sent as they are, or a JSON value sent as
/// compact JSON.
using RequestBody = std::variant<std::monostate, std::string, nlohmann::json>;

class Request {
 public:
  /// A request with no headers, parameters, fields, files or body.
  Request(std::string method, std::string rawUrl);

  Request& Method(std::string method);
  Request& Add(std::string_view key, std::string value);
  Request& Set(std::string_view key, std::string value);
  Request& Query(const std::string& key, std::string value);
  Request& Field(const std::string& key, std::string value);
  Request& File(const std::string& name, rest::File file);
  Request& Body(RequestBody body);

  /// The request to send: the URL with the query parameters, the body (files,
  /// then form fields, then the custom body) and the headers.
  Result<TransportRequest> Build() const;

  const sdk::rest::Header& GetHeader() const { return header_; }

 private:
  std::string method_;
  std::string rawUrl_;
  sdk::rest::Header header_;
  Values queryParams_;
  Values formParams_;
  std::map<std::string, std::vector<rest::File>> files_;
  RequestBody body_;
};

/// Where a reply goes. The default target is absent: the reply is not read.
class Target {
 public:
  Target() = default;

  /// A record filled from the reply's JSON value; a failure means the value
  /// does not fit the record (as a number does not fit an object).
  static Target Record(std::function<Status(const nlohmann::json&)> fill);
  /// Any JSON value.
  static Target Value(nlohmann::json& out);
  /// The raw bytes of the reply.
  static Target Bytes(std::string& out);

  explicit operator bool() const { return kind_ != Kind::None; }

 private:
  friend class Client;
  enum class Kind { None, JSON, Bytes };
  Kind kind_ = Kind::None;
  std::function<Status(const nlohmann::json&)> fill_;
  std::string* bytes_ = nullptr;
};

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

class Client {
 public:
  /// Sends with; none means the process's default transport.
  Transport* HTTPClient = nullptr;
  /// Added to every request for each name the request does not carry.
  sdk::rest::Header DefaultHeader;

  DoResult Do(const Request& r, const Target& respV = {}, const Target& errV = {}) const;
};

}  // namespace sdk::rest
