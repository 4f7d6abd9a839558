#pragma once
// ZIP archives of stored entries, written byte by byte, for tests that run
// where libzip is not at hand (the Windows test program): each entry's
// local header and data, then the central directory and its end record.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace sdk::platform::testing {

struct StoredEntry {
  std::string name;  // written as given; ending in "/" makes a directory
  std::string content;
};

inline void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

/// The bytes of an archive holding `entries` in this order, names flagged
/// as UTF-8, made on Unix with mode 0644 (0755 for directories).
inline std::string StoredZip(const std::vector<StoredEntry>& entries) {
  std::string body;
  std::string directory;
  for (const auto& entry : entries) {
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                         static_cast<uInt>(entry.content.size())));
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    const auto nameLength = static_cast<std::uint32_t>(entry.name.size());
    const auto offset = static_cast<std::uint32_t>(body.size());
    const bool isDirectory = !entry.name.empty() && entry.name.back() == '/';
    const std::uint32_t mode = isDirectory ? 040755 : 0100644;

    put32(body, 0x04034b50);
    put16(body, 20);      // version needed
    put16(body, 0x0800);  // UTF-8 names
    put16(body, 0);       // stored
    put32(body, 0);       // time and date
    put32(body, crc);
    put32(body, size);
    put32(body, size);
    put16(body, nameLength);
    put16(body, 0);
    body += entry.name;
    body += entry.content;

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | 20);  // made on Unix
    put16(directory, 20);
    put16(directory, 0x0800);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, nameLength);
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, mode << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  std::string archive = body + directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, static_cast<std::uint32_t>(body.size()));
  put16(archive, 0);
  return archive;
}

}  // namespace sdk::platform::testing
