/*
 * Wraps terminal checks, descriptor reads and writes, and input without echo. HideInput keeps the
 * terminal state and the previous signal handlers in file-level variables, and ShowInput puts them
 * back, so the two go in pairs and one hidden read can be under way at a time. A SIGINT or SIGTERM
 * in between restores the terminal from the same variables and ends the process.
 */
#include "sdk/platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace sdk::platform {

namespace {

// The terminal state a hidden read must put back, also from a signal handler.
struct termios hiddenSaved;
volatile sig_atomic_t hiddenFd = -1;
struct sigaction oldInt {
}, oldTerm{};

// Runs as a signal handler, so it keeps to async-signal-safe calls; _exit skips atexit handlers
// and stdio flushing.
void restoreAndExit(int) {
  if (hiddenFd >= 0) tcsetattr(hiddenFd, TCSANOW, &hiddenSaved);
  _exit(2);
}

}  // namespace

bool IsTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(descriptor, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One successful read is enough: fewer bytes than asked is normal, 0 is the end of input, -1 an
// error other than EINTR.
long ReadSome(int descriptor, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(descriptor, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool PrepareColorOutput() { return isatty(STDOUT_FILENO) == 1; }

bool HideInput(int descriptor) {
  struct termios saved;
  if (tcgetattr(descriptor, &saved) != 0) return false;
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;

  // The state is stored before the handlers go in, and they go in before echo goes off, so a
  // signal finds what it has to restore.
  hiddenSaved = saved;
  hiddenFd = descriptor;
  struct sigaction action {};
  action.sa_handler = restoreAndExit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  tcsetattr(descriptor, TCSANOW, &quiet);
  return true;
}

void ShowInput() {
  tcsetattr(hiddenFd, TCSANOW, &hiddenSaved);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  hiddenFd = -1;
}

}  // namespace sdk::platform
