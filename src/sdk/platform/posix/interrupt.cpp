#include "sdk/platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace sdk::platform {
namespace {

// Temporary files of unfinished atomic writes, where a signal handler can
// find them: a download cut short by Ctrl-C must not leave its first part
// behind under a hidden name. Fixed storage, since the handler may only
// read memory that is already there.
constexpr int kPendingSlots = 16;

// All zero until used, so the table stays in untouched memory: a program
// start that never writes a file pays nothing for it.
struct PendingSlot {
  std::atomic<int> state{};  // kFree, kBusy (being filled), kReady
  int directory;             // what `path` is relative to, set with it
  char path[PATH_MAX];
};
constexpr int kFree = 0, kBusy = 1, kReady = 2;
constinit PendingSlot pendingSlots[kPendingSlots]{};

extern "C" void removePendingAndRaise(int signal) {
  for (auto& slot : pendingSlots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) {
      ::unlinkat(slot.directory, slot.path, 0);
    }
  }
  // The disposition was reset on entry; once this handler returns, the
  // signal raised here ends the process the way it would have ended.
  ::raise(signal);
}

// Looked at for every new file rather than once, so that the cleanup
// follows the program's own changes of mind about a signal.
void installCleanupHandlers() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0) continue;
    // A handler of the program's own, or an ignored signal, stays as it is.
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removePendingAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

// Best effort: with more unfinished writes at once than slots, the extra
// ones are not cleaned up by a signal (their objects still clean up).
int MarkForCleanup(const Directory& directory, const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  installCleanupHandlers();
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    if (pendingSlots[i].state.compare_exchange_strong(expected, kBusy)) {
      pendingSlots[i].directory = static_cast<int>(directory.Native());
      std::memcpy(pendingSlots[i].path, name.c_str(), name.size() + 1);
      pendingSlots[i].state.store(kReady, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void UnmarkForCleanup(int slot) {
  if (slot >= 0) pendingSlots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace sdk::platform
