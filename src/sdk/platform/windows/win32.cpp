/*
 * Converts text between UTF-8 and UTF-16, recognises paths that Windows would open as devices, and
 * maps Win32 error codes to errno values. The two converters stand alone. NamesDevice cuts a path
 * down to its last step and leaves the verdict to IsDeviceName, and LastErrno passes the thread's
 * last error through ErrnoOf.
 */
#include "sdk/platform/windows/win32.h"

#include <cerrno>

namespace sdk::platform::win32 {

std::wstring Widen(std::string_view utf8) {
  // MultiByteToWideChar fails on a length of 0, so empty text returns before the call.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures, and the second fills a buffer of that size. Because the size is
  // passed explicitly, no terminator is counted: the two bytes of "é" give length 1.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Windows opens a device for these names, whatever follows the first dot,
// and for COM and LPT with a digit, superscript 1, 2 and 3 included (0 too:
// documented as reserved, so never a name to count on).
bool IsDeviceName(std::string_view step) {
  // Without a dot, find gives npos and the whole step is kept. "nul .tar.gz" becomes "nul " here
  // and "nul" once the spaces are dropped.
  std::string_view base = step.substr(0, step.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (sameLetters(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!sameLetters(stem, "COM") && !sameLetters(stem, "LPT")) return false;
  // Whatever follows the three letters must be one digit or one two-byte superscript, so "COM1" is
  // a device and "COM10" is not.
  const std::string_view number = base.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

bool NamesDevice(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return true;
  // Either separator counts. A path ending in one leaves an empty step, which matches no device.
  const size_t slash = path.find_last_of("/\\");
  return IsDeviceName(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Several Win32 codes share one errno value, so the mapping cannot be reversed. Codes not listed
// become EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int LastErrno() {
  // Call this straight after the failing function, since another API call in between may replace
  // the thread's last error.
  const int err = ErrnoOf(::GetLastError());
  errno = err;
  return err;
}

}  // namespace sdk::platform::win32
