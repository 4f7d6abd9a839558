#include "sdk/platform/paths.h"

#include <windows.h>

#include "sdk/platform/windows/win32.h"

namespace sdk::platform {

PathStyle NativePathStyle() { return PathStyle::Windows; }

// HOME belongs to other systems' shells (and to MSYS or Cygwin ones here),
// not to the user's Windows profile.
std::string FallbackHomeDirectory() { return std::string(); }

void MarkDirectoryHidden(const std::string& path) {
  const std::wstring name = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) return;
  // Of the attributes read, only those a program may set are given back.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  SetFileAttributesW(name.c_str(), (attributes & kSettable) | FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace sdk::platform
