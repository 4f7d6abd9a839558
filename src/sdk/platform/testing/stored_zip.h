#pragma once
// ZIP archives written byte by byte, for tests that run where libzip is not
// at hand (the Windows test program): each entry's local header and data
// (stored, or deflated with zlib), then the central directory and its end
// record. No extra fields, so a test finds every record where it expects.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace sdk::platform::testing {

struct StoredEntry {
  std::string name;  // written as given; ending in "/" makes a directory
  std::string content;
  std::optional<std::uint32_t> unixMode{};  // type and permission bits; else 0644 or 0755
  bool deflated = false;                    // else stored, so a test can damage the bytes
};

inline void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

/// `value` as `bytes` little-endian bytes, as ZIP records hold numbers.
inline std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

/// `data` as a raw deflate stream (no zlib header), as ZIP entries hold it.
inline std::string RawDeflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string packed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? packed : std::string();
}

/// The bytes of an archive holding `entries` in this order, names flagged
/// as UTF-8, made on Unix with the entry's mode (0644, or 0755 for
/// directories, when it has none).
inline std::string StoredZip(const std::vector<StoredEntry>& entries) {
  std::string body;
  std::string directory;
  for (const auto& entry : entries) {
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                         static_cast<uInt>(entry.content.size())));
    const std::string data = entry.deflated ? RawDeflate(entry.content) : entry.content;
    const std::uint32_t method = entry.deflated ? 8 : 0;
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    const auto packedSize = static_cast<std::uint32_t>(data.size());
    const auto nameLength = static_cast<std::uint32_t>(entry.name.size());
    const auto offset = static_cast<std::uint32_t>(body.size());
    const bool isDirectory = !entry.name.empty() && entry.name.back() == '/';
    const std::uint32_t mode = entry.unixMode.value_or(isDirectory ? 040755 : 0100644);

    put32(body, 0x04034b50);
    put16(body, 20);      // version needed
    put16(body, 0x0800);  // UTF-8 names
    put16(body, method);
    put32(body, 0);       // time and date
    put32(body, crc);
    put32(body, packedSize);
    put32(body, size);
    put16(body, nameLength);
    put16(body, 0);
    body += entry.name;
    body += data;

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | 20);  // made on Unix
    put16(directory, 20);
    put16(directory, 0x0800);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, packedSize);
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
