#pragma once
// Temporary files of unfinished writes, removed should the user interrupt
// the process (Ctrl-C, a closed terminal or console, a request to end),
// which then ends as the interruption would have ended it. An interruption
// that the program takes care of itself is left to it.

#include <string>

#include "sdk/platform/files.h"

namespace sdk::platform {

/// Marks `name` in `directory` (which stays open while the mark is held)
/// for removal on interruption: a slot number, or -1 when no slot is free
/// or the name is too long (best effort: the file is then not cleaned up).
int MarkForCleanup(const Directory& directory, const std::string& name);

/// Drops a mark of MarkForCleanup; -1 is ignored.
void UnmarkForCleanup(int slot);

}  // namespace sdk::platform
