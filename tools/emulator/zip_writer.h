#pragma once
// Writes ZIP archives: in memory (the emulator's SDK archives, and archives
// that tests shape by hand: stored or deflated, odd names, links, modes), or
// entry by entry straight into a file, for archives larger than memory.

#include <cstdint>
#include <cstdio>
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

/// `data` as a raw deflate stream (no zlib or gzip wrapper), as ZIP entries
/// hold it. Throws std::runtime_error when zlib fails.
std::string RawDeflate(const std::string& data, int level);

/// Streams an archive into a file: each entry is compressed and written when
/// it is added, so only one entry is ever held in memory. Plain ZIP without
/// the 64-bit extension: at most 65535 entries and 4 GiB.
class ZipFileWriter {
 public:
  /// Creates or truncates `path`. Throws std::runtime_error.
  explicit ZipFileWriter(const std::string& path);
  ~ZipFileWriter();  // an unfinished archive is left incomplete
  ZipFileWriter(const ZipFileWriter&) = delete;
  ZipFileWriter& operator=(const ZipFileWriter&) = delete;

  /// Appends one entry; `level` is zlib's deflate level for a deflated one.
  /// Returns how many bytes the entry took in the file. Throws std::runtime_error.
  std::uint64_t Add(const ZipEntry& entry, int level = 6);
  /// Writes the central directory and closes the file. Throws std::runtime_error.
  void Finish();

  std::uint64_t BytesWritten() const { return offset_; }
  std::size_t Entries() const { return central_.size(); }

 private:
  struct Central {
    std::string name;
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t size;
    std::uint16_t method;
    std::uint32_t externalAttributes;
    std::uint32_t offset;
  };
  void write(const std::string& bytes);
  static void putShared(std::string& out, const Central& c);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint64_t offset_ = 0;
  std::vector<Central> central_;
};

}  // namespace emulator
