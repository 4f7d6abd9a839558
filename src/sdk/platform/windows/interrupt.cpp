#include "sdk/platform/interrupt.h"

#include <atomic>
#include <cstring>

#include "sdk/platform/windows/win32.h"

namespace sdk::platform {
namespace {

// Temporary files of unfinished writes, where the console control handler
// can find them: a download cut short by Ctrl-C must not leave its first
// part behind. Full wide paths are stored when a file is marked, so that
// the handler neither allocates nor converts.
constexpr int kPendingSlots = 16;
constexpr std::size_t kPathRoom = 4096;  // wide characters, the NUL included

// All zero until used, so the table stays in untouched memory.
struct PendingSlot {
  std::atomic<int> state{};  // kFree, kBusy (being filled), kReady
  wchar_t path[kPathRoom];
};
constexpr int kFree = 0, kBusy = 1, kReady = 2;
constinit PendingSlot pendingSlots[kPendingSlots]{};
constinit std::atomic<bool> handlerInstalled{false};

// What a shell reports for a program that Ctrl-C (SIGINT) or a closed
// terminal (SIGHUP) ended on Linux, so that callers see the same code on
// both systems; Windows' own STATUS_CONTROL_C_EXIT tells scripts nothing
// they could test for alike.
constexpr UINT kInterruptedExit = 128 + 2;
constexpr UINT kHungUpExit = 128 + 1;

BOOL WINAPI removePendingAndEnd(DWORD event) {
  UINT code = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      code = kInterruptedExit;
      break;
    case CTRL_CLOSE_EVENT:
      code = kHungUpExit;
      break;
    default:
      return FALSE;  // log-off and shut-down: left to the next handler
  }
  for (auto& slot : pendingSlots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) ::DeleteFileW(slot.path);
  }
  // Ends at once, as the signal would on Linux: no exit handlers run that
  // could wait on a lock held by the interrupted thread.
  ::TerminateProcess(::GetCurrentProcess(), code);
  return TRUE;
}

// Once, at the first mark: a handler that the program adds later is asked
// first and may take the event for itself (Windows asks the newest first),
// and a program that ignores Ctrl-C never gets the event.
void installCleanupHandler() {
  if (handlerInstalled.exchange(true)) return;
  ::SetConsoleCtrlHandler(removePendingAndEnd, TRUE);
}

// The full path of `name` in `directory`, into `out`; false when it does
// not fit.
bool fullPath(const Directory& directory, const std::string& name, wchar_t (&out)[kPathRoom]) {
  std::string path = name;
  if (!directory.Path().empty()) {
    const char last = directory.Path().back();
    path = directory.Path() + (IsSeparator(last) ? "" : "\\") + name;
  }
  const std::wstring wide = win32::Widen(path);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), kPathRoom, out, nullptr);
  return length > 0 && length < kPathRoom;
}

}  // namespace

// Best effort: with more unfinished writes at once than slots, the extra
// ones are not cleaned up on Ctrl-C (their objects still clean up).
int MarkForCleanup(const Directory& directory, const std::string& name) {
  installCleanupHandler();
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    if (pendingSlots[i].state.compare_exchange_strong(expected, kBusy)) {
      if (!fullPath(directory, name, pendingSlots[i].path)) {
        pendingSlots[i].state.store(kFree, std::memory_order_release);
        return -1;
      }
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
