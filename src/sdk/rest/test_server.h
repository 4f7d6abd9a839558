#pragma once
// For tests only: an HTTP(S) server on 127.0.0.1 that answers with scripted
// replies and records every request it receives, body bytes as sent.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sdk/rest/transport.h"

namespace sdk::rest::testing {

struct Recorded {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  httplib::Headers headers;
  std::string body;
  int remotePort = 0;  // tells the client's connections apart

  std::string header(const std::string& name) const {
    auto it = headers.find(name);  // httplib compares names case-insensitively
    return it == headers.end() ? "" : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

using Responder = std::function<void(const Recorded& request, httplib::Response& reply)>;

class LocalServer {
 public:
  explicit LocalServer(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
      std::string scheme = "http")
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    // httplib would parse multipart bodies itself; the tests check their raw
    // bytes, so the content type is hidden from it until the request is recorded.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& request = const_cast<httplib::Request&>(req);  // a mutable object in httplib
      auto it = request.headers.find("Content-Type");
      if (it != request.headers.end() && it->second.rfind("multipart/", 0) == 0) {
        std::string original = it->second;
        request.headers.erase(it);
        request.headers.emplace("Content-Type", "application/octet-stream");
        request.headers.emplace(kHiddenType, original);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  ~LocalServer() { Stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  /// Answers `method` requests whose path matches the regular expression `path`.
  void On(const std::string& method, const std::string& path, Responder responder) {
    auto record = [this, method, responder](const httplib::Request& req, httplib::Response& res,
                                            std::string body) {
      Recorded r{method, req.target, req.path, req.headers, std::move(body), req.remote_port};
      auto hidden = r.headers.find(kHiddenType);
      if (hidden != r.headers.end()) {
        std::string original = hidden->second;
        r.headers.erase(hidden);
        r.headers.erase("Content-Type");
        r.headers.emplace("Content-Type", original);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
      }
      responder(r, res);
    };
    auto withBody = [record](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
      std::string body;
      reader([&body](const char* data, size_t length) {
        body.append(data, length);
        return true;
      });
      record(req, res, std::move(body));
    };
    auto withoutBody = [record](const httplib::Request& req, httplib::Response& res) {
      record(req, res, req.body);
    };
    if (method == "GET") {
      server_->Get(path, withoutBody);
    } else if (method == "POST") {
      server_->Post(path, withBody);
    } else if (method == "DELETE") {
      server_->Delete(path, withBody);
    } else if (method == "PUT") {
      server_->Put(path, withBody);
    } else {
      throw std::invalid_argument("unsupported method " + method);
    }
  }

  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a local port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void Stop() {
    if (thread_.joinable()) {
      // The server waits for idle keep-alive connections to time out; the
      // client's kept connections are closed first so that it need not.
      CloseIdleConnections();
      server_->stop();
      thread_.join();
    }
  }

  int Port() const { return port_; }
  std::string Origin() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  std::string URL(const std::string& path) const { return Origin() + path; }

  std::vector<Recorded> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  httplib::Server& Raw() { return *server_; }

 private:
  static constexpr const char* kHiddenType = "X-Test-Multipart-Type";

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
};

/// Closes the process's kept connections when it goes away. Declared after
/// a server (an emulator, say), it goes first, so that the server need not
/// wait for the client's idle connections to time out when it stops.
struct CloseConnectionsFirst {
  CloseConnectionsFirst() = default;
  CloseConnectionsFirst(const CloseConnectionsFirst&) = delete;
  CloseConnectionsFirst& operator=(const CloseConnectionsFirst&) = delete;
  ~CloseConnectionsFirst() { CloseIdleConnections(); }
};

/// A socket listening on 127.0.0.1 at a free port, for a peer that writes
/// its bytes by hand (what no well-behaved server would send).
class RawListener {
 public:
  RawListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RawListener() { ::close(fd_); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  /// The next connection; the caller closes it.
  int Accept() const { return ::accept(fd_, nullptr, nullptr); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  int port_ = 0;
};

/// A port on 127.0.0.1 where nothing listens (bound, then released).
inline int DeadPort() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(sock);
    throw std::runtime_error("cannot pick a free port");
  }
  ::close(sock);
  return ntohs(address.sin_port);
}

}  // namespace sdk::rest::testing
