// The socket functions behind the look at a kept connection, on a loopback
// connection of the test's own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "sdk/platform/curl_library.h"

namespace sdk::platform {
namespace {

// Asks Winsock directly, as a second source to hold against SocketAddress. The port arrives in
// network byte order, and -1 stands for a failed query.
int portOf(SOCKET s, bool local) {
  sockaddr_in address{};
  int size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((local ? getsockname(s, any, &size) : getpeername(s, any, &size)) != 0) return -1;
  return ntohs(address.sin_port);
}

// A connected pair on 127.0.0.1: the client end made by OpenSocket.
struct Connection {
  Connection() {
    Curl();  // starts Winsock
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; getsockname then puts it into
    // `address` for the connect.
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // With a backlog the connect completes before accept is called, so one thread can play both
    // ends.
    listen(listener, 1);
    int size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client = OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (client != CURL_SOCKET_BAD &&
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // Stays INVALID_SOCKET when the connect fails. A constructor cannot use ASSERT, so each test
      // checks `server` first.
      server = accept(listener, nullptr, nullptr);
    }
    // The accepted connection does not depend on the listener and lives on.
    closesocket(listener);
  }
  ~Connection() {
    if (server != INVALID_SOCKET) closesocket(server);
    if (client != CURL_SOCKET_BAD) CloseSocket(client);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  curl_socket_t client = CURL_SOCKET_BAD;
  SOCKET server = INVALID_SOCKET;
};

TEST(WindowsSockets, AddressesOfBothEnds) {
  Connection c;
  ASSERT_NE(c.server, INVALID_SOCKET);
  for (bool local : {true, false}) {
    std::string ip;
    int port = 0;
    ASSERT_TRUE(SocketAddress(c.client, local, ip, port)) << "local: " << local;
    EXPECT_EQ(ip, "127.0.0.1") << "local: " << local;
    EXPECT_EQ(port, portOf(c.client, local)) << "local: " << local;
    // Neither end of a connected socket has port 0, so an untouched `port` cannot pass.
    EXPECT_NE(port, 0) << "local: " << local;
  }
  std::string ip;
  int port = 0;
  EXPECT_FALSE(SocketAddress(CURL_SOCKET_BAD, true, ip, port));
}

TEST(WindowsSockets, ReadableOnceThePeerSendsOrCloses) {
  struct Case {
    const char* what;
    bool send, close;
    bool want;
  };
  // A close by the peer counts as readable too, because a read would return at once with the end
  // of the stream.
  const Case cases[] = {
      {"idle", false, false, false},
      {"bytes waiting", true, false, true},
      {"closed by the peer", false, true, true},
  };
  for (const Case& k : cases) {
    Connection c;
    ASSERT_NE(c.server, INVALID_SOCKET) << k.what;
    if (k.send) {
      ASSERT_EQ(::send(c.server, "HTTP/1.1 408", 12, 0), 12) << k.what;
    }
    if (k.close) {
      closesocket(c.server);
      // Keeps the destructor from closing the same handle a second time.
      c.server = INVALID_SOCKET;
    }
    // Where a change is due, the loop polls for up to 100 times 10 ms, about a second. The idle
    // case waits a fixed 100 ms, so that a wrong "readable" has time to appear.
    if (k.want) {
      // What the peer did arrives soon, not at once.
      for (int i = 0; i < 100 && !SocketReadable(c.client); ++i) Sleep(10);
    } else {
      Sleep(100);
    }
    EXPECT_EQ(SocketReadable(c.client), k.want) << k.what;
  }
}

}  // namespace
}  // namespace sdk::platform
