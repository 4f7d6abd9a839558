#pragma once
// Writes ZIP archives in memory: the emulator's SDK archives, and archives
// that tests shape by hand (stored or deflated, odd names, links, modes).

#include <string>
#include <vector>

namespace emulator {

struct ZipEntry {
  /// Written exactly as given ("../x", "/abs", "a\\b" included). A name
  /// ending in "/" is a directory.
  std::string name;
  std::string content;  // for a symbolic link: the link target
  /// Unix type and permission bits stored in the entry, e.g. 0100644,
  /// 040755, 0120777 (symbolic link), 0104755 (set-user-id).
  unsigned unixMode = 0100644;
  bool deflate = true;  // false: stored
};

/// Throws std::runtime_error when libzip fails.
std::string BuildZip(const std::vector<ZipEntry>& entries);

}  // namespace emulator
