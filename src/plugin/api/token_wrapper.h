#pragma once
// The request layer of the service clients: puts the bearer token into each
// request, sends it, decodes the reply into the caller's record, and renews
// the token once when the service answers 401 or 403.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/transport.h"

namespace plugin::api {

/// A file sent as the multipart part "file".
struct RequestFile {
  std::string Content;  // the file's bytes
  std::string Path;     // the path as the user gave it; announced as the file name
};

/// What a POST sends: nothing, or bytes (a record's compact JSON, or a text)
/// sent byte for byte.
class RequestData {
 public:
  RequestData() = default;
  /// A record's compact JSON, as its encoder wrote it.
  static RequestData Record(std::string json) { return RequestData(std::move(json)); }
  /// A text, sent as it is.
  static RequestData Text(std::string text) { return RequestData(std::move(text)); }

  const std::optional<std::string>& Bytes() const { return bytes_; }

 private:
  explicit RequestData(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::string> bytes_;
};

/// Fills the caller's record from a reply body; a failure means the body did
/// not decode. An empty function: the reply is not decoded.
using Decoder = std::function<sdk::Status(std::string_view body)>;

/// Extra request headers by name.
using Headers = std::map<std::string, std::string>;

/// Failures of one request, in order.
class FailureList {
 public:
  FailureList() = default;
  explicit FailureList(std::vector<sdk::Error> errors) : errors_(std::move(errors)) {}

  void Add(sdk::Error error) { errors_.push_back(std::move(error)); }
  bool empty() const { return errors_.empty(); }
  size_t size() const { return errors_.size(); }
  const std::vector<sdk::Error>& Errors() const { return errors_; }
  /// The texts separated by one blank inside square brackets: "[a b]".
  std::string String() const;

 private:
  std::vector<sdk::Error> errors_;
};

/// The result of every request: the reply (absent when none was received),
/// its body (empty without reply) and the failures.
struct Outcome {
  std::optional<sdk::rest::Response> Response;  // status and headers; the body is below
  std::string Body;
  FailureList Failures;

  int StatusCode() const { return Response ? Response->StatusCode : 0; }
};

class TokenWrapper {
 public:
  /// `token` is the whole Authorization value ("Bearer ..."). Without a
  /// transport the process's default one is used.
  TokenWrapper(std::string token, sdk::plugin::RefreshFunc refreshFunc,
               sdk::rest::Transport* transport = nullptr);

  Outcome Delete(const std::string& url, const Decoder& respStruct,
                 const std::vector<std::string>& query = {});
  Outcome DeleteWithExtraHeaders(const std::string& url, const Decoder& respStruct,
                                 const Headers& headers);
  Outcome Get(const std::string& url, const Decoder& respStruct,
              const std::vector<std::string>& query = {});
  Outcome GetWithExtraHeaders(const std::string& url, const Decoder& respStruct,
                              const Headers& headers);
  Outcome Post(const std::string& url, const RequestData& data, const Decoder& respStruct,
               const std::vector<std::string>& query = {});
  Outcome PostWithExtraHeaders(const std::string& url, const RequestData& data,
                               const Decoder& respStruct, const Headers& headers);
  Outcome PostWithFile(const std::string& url, const RequestData& data, const Decoder& respStruct,
                       const Headers& headers, const RequestFile& file,
                       const std::vector<std::string>& query = {});

  /// GET of a URL that came in a service's reply (a download link). The token
  /// goes along only when `url` has the origin (scheme, host, port) of
  /// `trustedBaseURL`, the service that sent the link; to another origin the
  /// request is sent without Authorization and no renewal is tried. The body
  /// of a 200 reply is handed to `sink` piece by piece (false stops the
  /// transfer, which then fails); other replies' bodies land in the Outcome.
  Outcome Download(const std::string& url, const std::string& trustedBaseURL,
                   const std::function<bool(std::string_view bytes)>& sink);

  const std::string& Token() const { return token_; }
  void SetToken(std::string token) { token_ = std::move(token); }

 private:
  struct Call;
  Outcome send(const Call& call);

  std::string token_;
  sdk::plugin::RefreshFunc refreshFunc_;
  sdk::rest::Transport* transport_;
};

/// A plain GET with the same transport and redirect rules as the wrapper, but
/// without any token, for probing URLs that belong to nobody's service.
Outcome GetWithoutToken(const std::string& url, sdk::rest::Transport* transport = nullptr);

}  // namespace plugin::api
