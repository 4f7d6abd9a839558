#include <fcntl.h>

#include <gtest/gtest.h>

#include "sdk/platform/curl_library.h"

namespace sdk::platform {
namespace {

// The I/O thread's wait must never block on the pipe, and a program the
// process starts must not inherit it.
TEST(PosixWakePipe, BothEndsDoNotBlockAndCloseOnExec) {
  WakePipe pipe;
  ASSERT_TRUE(OpenWakePipe(pipe));
  for (const curl_socket_t end : {pipe.readEnd, pipe.writeEnd}) {
    EXPECT_NE(::fcntl(end, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(end, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_FALSE(SocketReadable(pipe.readEnd));
  // A full pipe neither blocks the signaller nor loses the wake-up.
  for (int i = 0; i < 200000; ++i) SignalWakePipe(pipe);
  EXPECT_TRUE(SocketReadable(pipe.readEnd));
  DrainWakePipe(pipe);
  EXPECT_FALSE(SocketReadable(pipe.readEnd));
  CloseWakePipe(pipe);
  EXPECT_EQ(pipe.readEnd, CURL_SOCKET_BAD);
  EXPECT_EQ(pipe.writeEnd, CURL_SOCKET_BAD);
}

}  // namespace
}  // namespace sdk::platform
