/*
 * Reads at a given offset with pread, which leaves the descriptor's own position alone, and closes
 * descriptors.
 */
#include "sdk/platform/descriptor_reads.h"

#include <unistd.h>

namespace sdk::platform {

long long ReadAt(int descriptor, char* buffer, size_t size, std::uint64_t offset) {
  return ::pread(descriptor, buffer, size, static_cast<off_t>(offset));
}

void CloseDescriptor(int descriptor) { ::close(descriptor); }

}  // namespace sdk::platform
