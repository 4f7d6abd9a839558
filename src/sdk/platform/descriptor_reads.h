#pragma once
// Reading a file opened as a descriptor (sdk::files::OpenRegularFile) at an
// offset of its own, without moving a shared position.

#include <cstddef>
#include <cstdint>

namespace sdk::platform {

/// Reads at most size bytes from the offset: the number read, 0 at the end
/// of the file, -1 on an error.
long long ReadAt(int descriptor, char* buffer, size_t size, std::uint64_t offset);

/// Closes the descriptor.
void CloseDescriptor(int descriptor);

}  // namespace sdk::platform
