#pragma once
// The request layer of the service clients, a thin layer over the one HTTP
// client: puts the bearer token into each request, decodes the reply into the
// caller's record, and renews the token once when the service answers 401 or
// 403.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/client.h"
#include "sdk/rest/transport.h"

namespace plugin::api {

/// A file sent as the multipart part "file", read from disk while it is sent.
struct RequestFile {
  std::string Path;  // as the user gave it; only its base name is announced
};

/// What a POST sends: nothing, or bytes (a record's compact JSON, or a text)
/// sent byte for byte. The bytes are held once, however often the request
/// is sent: a document may be large.
class RequestData {
 public:
  RequestData() = default;
  /// A record's compact JSON, as its encoder wrote it.
  static RequestData Record(std::string json) { return RequestData(std::move(json)); }
  /// A text, sent as it is.
  static RequestData Text(std::string text) { return RequestData(std::move(text)); }

  /// Null when there is nothing to send.
  const std::shared_ptr<const std::string>& Bytes() const { return bytes_; }

 private:
  explicit RequestData(std::string bytes)
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  std::shared_ptr<const std::string> bytes_;
};

/// Fills the caller's record from a reply body; a failure means the body did
/// not decode. An empty function: the reply is not decoded.
using Decoder = std::function<sdk::Status(std::string_view body)>;

/// Extra request headers, in the order they are sent.
using Headers = sdk::rest::HeaderList;

/// Failures of one request, in order.
class FailureList {
 public:
  FailureList() = default;
  explicit FailureList(std::vector<sdk::Error> errors) : errors_(std::move(errors)) {}

  void Add(sdk::Error error) { errors_.push_back(std::move(error)); }
  bool empty() const { return errors_.empty(); }
  size_t size() const { return errors_.size(); }
  const std::vector<sdk::Error>& Errors() const { return errors_; }
  /// The texts separated by one blank inside square brackets: "[a b]", with
  /// control characters shown as stand-ins.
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
  /// `token` is the whole Authorization value ("Bearer ..."). Every request
  /// keeps within `limits`. Without a transport the process's default one is
  /// used.
  TokenWrapper(std::string token, sdk::plugin::RefreshFunc refreshFunc,
               sdk::rest::TimeLimits limits = {}, sdk::rest::Transport* transport = nullptr);

  /// Sends `request` with the token and the JSON content type, decodes the
  /// reply into `respStruct`, and renews the token once on 401 or 403. Without
  /// `withToken` the request goes out without Authorization and is not renewed.
  Outcome Send(sdk::rest::Request request, const Decoder& respStruct, bool withToken = true);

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
  /// A body that only the server's close ends is taken as whole when `whole`
  /// (if given) says what the sink took is complete; otherwise the transfer
  /// fails as one cut short does.
  Outcome Download(const std::string& url, const std::string& trustedBaseURL,
                   const std::function<bool(std::string_view bytes)>& sink,
                   const std::function<bool()>& whole = {});

  std::string Token() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void SetToken(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  const sdk::rest::TimeLimits& Limits() const { return client_.Limits; }

 private:
  // Requests may be sent from several threads at once. Those refused
  // together wait for one renewal and retry with its token.
  mutable std::mutex mutex_;
  std::string token_;
  std::uint64_t renewals_ = 0;  // renewals tried so far
  bool lastRenewalFailed_ = false;
  std::exception_ptr lastRenewalRaised_;  // what the last renewal raised, if it did
  sdk::plugin::RefreshFunc refreshFunc_;
  sdk::rest::Client client_;
};

/// One renewal for the wrappers of a command that share a session and send
/// requests in parallel: each wrapper gets its own face. A face renews only
/// when no other face renewed since it last asked; otherwise it hands out
/// that renewal's result. A refresh token may be single-use: a second
/// renewal with it would fail.
class SharedRenewal {
 public:
  explicit SharedRenewal(sdk::plugin::RefreshFunc refresh);
  /// The refresh function of one wrapper.
  sdk::plugin::RefreshFunc Face() const;

 private:
  struct state;
  std::shared_ptr<state> state_;
};

/// Whether `url` answers 200 to a plain GET with the wrapper's redirect rules
/// and no token, within `limits`: for probing URLs that belong to nobody's
/// service. Only the status is read, never the body.
Outcome GetWithoutToken(const std::string& url, sdk::rest::TimeLimits limits = {},
                        sdk::rest::Transport* transport = nullptr);

}  // namespace plugin::api
