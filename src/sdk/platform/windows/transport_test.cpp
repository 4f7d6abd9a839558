// The transport on Windows: linked libcurl over Winsock sockets, kept
// connections, a request body read from a file, and the trust variables.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/configuration/testing.h"
#include "sdk/platform/windows/testing.h"
#include "sdk/rest/transport.h"

namespace sdk::rest {
namespace {

using sdk::testing::ScopedEnv;
using platform::testing::TempDirectory;

// What the script returns for one request; `stray` may be left empty, and then nothing follows the
// reply.
struct Answer {
  std::string reply;
  std::string stray;  // sent unasked on the same connection 200 ms after the reply
};

// An HTTP/1.1 server on 127.0.0.1 that answers each request with what the
// script gives for its number, and keeps every connection open.
class LoopbackServer {
 public:
  // The script runs on the connections' worker threads. The acceptor starts last, once the
  // listener and the port are ready.
  explicit LoopbackServer(std::function<Answer(int request)> script) : script_(std::move(script)) {
    WSADATA data;
    // Winsock counts its startups, so this one is paired with the WSACleanup in the destructor.
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  // The order matters. Once the acceptor is joined, no connection or worker can be added, so
  // workers_ can be walked without the lock. The shutdown then wakes workers blocked in recv, and
  // the lock is released before they are joined because serve takes it too.
  ~LoopbackServer() {
    closesocket(listener_);  // ends the accept
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (SOCKET s : connections_) shutdown(s, SD_BOTH);
    }
    for (auto& t : workers_) t.join();
    WSACleanup();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Counts every connection ever accepted, closed ones included, so a test can tell reuse from a
  // new connection.
  int Connections() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void acceptAll() {
    for (;;) {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      // Taken only after accept returns, so the lock is not held while waiting for a client.
      std::lock_guard lock(mutex_);
      connections_.push_back(s);
      workers_.emplace_back([this, s] { serve(s); });
    }
  }

  // Reads one request (head and a body of Content-Length bytes); false at the end.
  static bool readRequest(SOCKET s, std::string& pending, std::string& request) {
    char buffer[65536];
    for (;;) {
      // `pending` may already hold a whole request left from the last read, so it is searched
      // before more is received.
      const size_t headEnd = pending.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        size_t length = 0;
        const size_t at = pending.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". A match beyond the head belongs to the body and
        // is ignored.
        if (at != std::string::npos && at < headEnd) length = std::stoul(pending.substr(at + 16));
        // The 4 is the blank line that ends the head: with headEnd at 50 and a body of 20 bytes,
        // the request is complete at 74 bytes. Anything after that stays in `pending` for the next
        // call.
        if (pending.size() >= headEnd + 4 + length) {
          request = pending.substr(0, headEnd + 4 + length);
          pending.erase(0, request.size());
          return true;
        }
      }
      const int got = recv(s, buffer, sizeof buffer, 0);
      // Zero means that the peer closed or the destructor shut the socket down; a negative value
      // is an error. Either way serve ends.
      if (got <= 0) return false;
      pending.append(buffer, static_cast<size_t>(got));
    }
  }

  void serve(SOCKET s) {
    std::string pending, request;
    while (readRequest(s, pending, request)) {
      int number = 0;
      {
        std::lock_guard lock(mutex_);
        // Numbers run from 0 across all connections, in the order in which the requests were read
        // whole.
        number = static_cast<int>(requests_.size());
        requests_.push_back(request);
      }
      // Called without the lock, so a slow script or the wait below does not hold up other
      // connections.
      const Answer answer = script_(number);
      send(s, answer.reply.data(), static_cast<int>(answer.reply.size()), 0);
      if (!answer.stray.empty()) {
        // The pause lets the client finish with the reply first, so that the stray bytes meet a
        // connection that is already idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        send(s, answer.stray.data(), static_cast<int>(answer.stray.size()), 0);
      }
    }
    closesocket(s);
  }

  std::function<Answer(int)> script_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  // Guards connections_ and requests_, and workers_ as long as the acceptor is running.
  std::mutex mutex_;
  std::vector<SOCKET> connections_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
};

// The server keeps its connections open, so Content-Length is what tells the client where the body
// ends.
std::string reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A request that cannot be built comes back as the error of the same Result, without anything
// being sent.
Result<Reply> send(const std::string& method, const std::string& url) {
  auto built = Request(method, url).Build();
  if (!built) return built.error();
  return DefaultTransport().Send(*built);
}

TEST(WindowsTransport, KeptConnectionCarriesTheNextRequest) {
  // Connections kept by earlier tests are dropped, so that the count below starts from nothing.
  CloseIdleConnections();
  LoopbackServer server([](int n) { return Answer{reply("reply " + std::to_string(n)), ""}; });
  for (int n = 0; n < 3; ++n) {
    Result<Reply> got = send("GET", server.URL("/"));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Head.Body, "reply " + std::to_string(n));
  }
  // Three requests over one accepted connection: the second and third reused the first one's.
  EXPECT_EQ(server.Connections(), 1);
  CloseIdleConnections();
}

// Bytes waiting on a kept connection are no reply to the next request, which
// goes out on a new connection.
TEST(WindowsTransport, StrayBytesOnAKeptConnectionAreNoReply) {
  CloseIdleConnections();
  // A complete, well-formed reply, so a client that took it for the answer to /two would report
  // 408 and "{}" without any parse error. It is declared before the server, whose threads read it
  // by reference.
  const std::string stray = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 2\r\n\r\n{}";
  LoopbackServer server([&](int n) {
    return n == 0 ? Answer{reply("first"), stray} : Answer{reply("second"), ""};
  });
  Result<Reply> first = send("GET", server.URL("/one"));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->Head.Body, "first");
  // Longer than the server's 200 ms pause, so the bytes are waiting before the second request
  // starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the stray bytes arrive

  Result<Reply> second = send("GET", server.URL("/two"));
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->Head.StatusCode, 200);
  EXPECT_EQ(second->Head.Body, "second");
  EXPECT_EQ(server.Connections(), 2);
  const auto requests = server.Requests();
  // Exactly two, so neither request was sent twice.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /two ", 0), 0u);
  CloseIdleConnections();
}

TEST(WindowsTransport, SendsAFileFromDisk) {
  CloseIdleConnections();
  LoopbackServer server([](int) { return Answer{reply("stored"), ""}; });
  TempDirectory dir;
  // 307207 bytes, more than the server's 65536-byte buffer, so the body takes several reads. The
  // repeating alphabet makes a lost or misplaced piece show: a 65536-byte block is no multiple of
  // 26.
  std::string content(300 * 1024 + 7, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  const std::string path = dir.Path() + "\\upload.bin";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // request reads it.
  std::ofstream(dir.Native() / "upload.bin", std::ios::binary) << content;

  Request request("POST", server.URL("/up"));
  request.File("file", {.Name = "upload.bin", .Content = "", .Type = "", .Path = path});
  auto built = request.Build();
  ASSERT_TRUE(built) << built.error().Message();
  Result<Reply> got = DefaultTransport().Send(*built);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Head.Body, "stored");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The content must stand whole between the blank line ending its part's head and the boundary
  // that follows.
  EXPECT_NE(requests[0].find("\r\n\r\n" + content + "\r\n--"), std::string::npos);
  CloseIdleConnections();
}

TEST(WindowsTransport, AnUnreadableCertificateFileIsAFailure) {
  TempDirectory dir;
  // The directory is new and empty, so the file named here does not exist.
  ScopedEnv variables({{"SSL_CERT_FILE", dir.Path() + "\\missing.pem"}});
  Result<Reply> got = send("GET", "https://localhost:9/");
  ASSERT_FALSE(got);
  // Some failure is not enough: a refused connection would be one too, so the message has to name
  // the variable.
  EXPECT_NE(got.error().Message().find("cannot read the certificate file named by SSL_CERT_FILE"),
            std::string::npos)
      << got.error().Message();
}

}  // namespace
}  // namespace sdk::rest
