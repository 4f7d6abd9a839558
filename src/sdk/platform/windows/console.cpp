#include "sdk/platform/console.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "sdk/platform/windows/win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace sdk::platform {

namespace {

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

bool consoleMode(HANDLE handle, DWORD& mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// How many bytes a UTF-8 sequence has, after its first byte.
size_t sequenceLength(unsigned char first) {
  if (first >= 0xF0 && first <= 0xF7) return 4;
  if (first >= 0xE0) return 3;
  if (first >= 0xC0) return 2;
  return 1;
}

// The length of the text up to a UTF-8 sequence it ends in the middle of.
size_t completeLength(std::string_view text) {
  const size_t lookBack = std::min<size_t>(text.size(), 4);
  for (size_t back = 1; back <= lookBack; ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    return sequenceLength(c) > back ? text.size() - back : text.size();
  }
  return text.size();
}

bool writeBytes(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool writeWide(HANDLE handle, std::wstring_view text) {
  constexpr size_t kPiece = 8192;  // older consoles refuse large writes
  while (!text.empty()) {
    size_t chunk = std::min(text.size(), kPiece);
    // A surrogate pair goes out whole.
    if (chunk < text.size() && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(chunk), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The end of a sequence that one write left incomplete, per descriptor, for
// the next write to that console.
std::mutex consoleMutex;
std::map<int, std::string> unfinishedOutput;

bool writeConsole(int descriptor, HANDLE handle, const char* data, size_t size) {
  std::lock_guard lock(consoleMutex);
  std::string& unfinished = unfinishedOutput[descriptor];
  std::string text = unfinished + std::string(data, size);
  const size_t complete = completeLength(text);
  unfinished = text.substr(complete);
  return writeWide(handle, win32::Widen(std::string_view(text).substr(0, complete)));
}

// What a console read gave beyond what its caller took, as UTF-8, and a
// first half of a surrogate pair whose second half is still to be read.
// A read may block for long: it has a lock of its own, not the writers'.
std::mutex inputMutex;
std::string readAhead;
wchar_t unpairedHigh = 0;

// The console mode a hidden read must put back, also from the interrupt's
// handler (which runs on a thread of its own).
std::atomic<HANDLE> hiddenHandle{nullptr};
DWORD hiddenSaved = 0;

// Ends the process as a terminating signal does elsewhere: at once, with
// exit code 2, no clean-up of the process's own.
BOOL WINAPI restoreAndExit(DWORD) {
  if (HANDLE handle = hiddenHandle.load()) SetConsoleMode(handle, hiddenSaved);
  TerminateProcess(GetCurrentProcess(), 2);
  return TRUE;
}

// Reads console input into readAhead; false at the end of the input or on
// an error (-1 in failed).
bool fillFromConsole(HANDLE handle, bool& failed) {
  wchar_t text[1024];
  for (;;) {
    size_t start = 0;
    if (unpairedHigh != 0) {
      text[0] = unpairedHigh;
      unpairedHigh = 0;
      start = 1;
    }
    DWORD got = 0;
    if (!ReadConsoleW(handle, text + start, static_cast<DWORD>(std::size(text) - start), &got,
                      nullptr)) {
      failed = true;
      return false;
    }
    // Nothing read: an interrupt stopped the read. Its handler ends the
    // process if it is to end, as after a signal; otherwise the read goes on.
    if (got == 0) {
      unpairedHigh = start == 1 ? text[0] : 0;
      continue;
    }
    size_t length = start + got;
    // Ctrl-Z at the start of a line is how a console ends its input.
    if (text[0] == 0x1A) return false;
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
      unpairedHigh = text[--length];
      if (length == 0) continue;
    }
    readAhead += win32::Narrow(std::wstring_view(text, length));
    return true;
  }
}

long readConsole(HANDLE handle, char* buffer, size_t size) {
  std::lock_guard lock(inputMutex);
  if (readAhead.empty()) {
    bool failed = false;
    if (!fillFromConsole(handle, failed)) return failed ? -1 : 0;
  }
  const size_t n = std::min(size, readAhead.size());
  readAhead.copy(buffer, n);
  readAhead.erase(0, n);
  return static_cast<long>(n);
}

}  // namespace

bool IsTerminal(int descriptor) {
  DWORD mode = 0;
  return consoleMode(handleOf(descriptor), mode);
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  HANDLE handle = handleOf(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (!consoleMode(handle, mode)) return writeBytes(handle, data, size);
  return writeConsole(descriptor, handle, data, size);
}

long ReadSome(int descriptor, char* buffer, size_t size) {
  HANDLE handle = handleOf(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  DWORD mode = 0;
  if (consoleMode(handle, mode)) return readConsole(handle, buffer, size);
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(handle, buffer, wanted, &got, nullptr)) {
    // A pipe whose writer closed it has ended.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(got);
}

bool PrepareColorOutput() {
  HANDLE handle = handleOf(kStdoutDescriptor);
  DWORD mode = 0;
  if (!consoleMode(handle, mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool HideInput(int descriptor) {
  HANDLE handle = handleOf(descriptor);
  DWORD saved = 0;
  if (!consoleMode(handle, saved)) return false;
  const DWORD quiet =
      (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  hiddenSaved = saved;
  hiddenHandle.store(handle);
  SetConsoleCtrlHandler(restoreAndExit, TRUE);
  SetConsoleMode(handle, quiet);
  return true;
}

void ShowInput() {
  if (HANDLE handle = hiddenHandle.load()) SetConsoleMode(handle, hiddenSaved);
  SetConsoleCtrlHandler(restoreAndExit, FALSE);
  hiddenHandle.store(nullptr);
}

}  // namespace sdk::platform
