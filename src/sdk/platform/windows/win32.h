#pragma once
// What the Windows implementation of the platform layer shares: paths
// converted between UTF-8 and the wide form the W functions take, and
// Win32 errors told as the errno values the portable code branches on.

#include <windows.h>

#include <string>
#include <string_view>

namespace sdk::platform::win32 {

/// UTF-16 for a UTF-8 text (malformed bytes become U+FFFD).
std::wstring Widen(std::string_view utf8);
/// UTF-8 for a UTF-16 text.
std::string Narrow(std::wstring_view wide);

/// Whether Windows takes the path step `step` for a device (CON, nul.txt).
bool IsDeviceName(std::string_view step);
/// Whether `path` names a device rather than a file: its last step is a
/// device name, or it is in the device namespace (\\.\).
bool NamesDevice(std::string_view path);

/// The errno value closest to a Win32 error.
int ErrnoOf(DWORD error);
/// Sets errno from GetLastError and returns it.
int LastErrno();

}  // namespace sdk::platform::win32
