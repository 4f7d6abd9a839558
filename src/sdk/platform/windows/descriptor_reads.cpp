/*
 * Reads at a given offset from a C library descriptor, through the Windows handle beneath it, and
 * closes such descriptors.
 */
#include "sdk/platform/descriptor_reads.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace sdk::platform {

long long ReadAt(int descriptor, char* buffer, size_t size, std::uint64_t offset) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (file == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  // The offset travels in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // One call reads at most 1 GiB, which fits a DWORD, so callers may get fewer bytes than they
  // asked for.
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(file, buffer, wanted, &got, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

}  // namespace sdk::platform
