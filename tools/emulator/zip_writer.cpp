/*
 * Writes ZIP archives in two ways. BuildZip has libzip assemble one in memory and returns its
 * bytes, while ZipFileWriter emits the records itself, straight to a file, one entry at a time.
 * Each Add writes a local header and data and remembers a Central record; Finish turns those
 * records into the directory and end record, without which the file is no complete archive.
 * offset_ ties the steps together, since the directory stores where each entry began. Both ways
 * use the same fixed timestamp.
 */
#include "zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <ctime>
#include <limits>
#include <stdexcept>

namespace emulator {

namespace {

// Does not return. The message is built before zip_discard, because the error text belongs to the
// archive being discarded.
void fail(const char* what, zip_t* archive) {
  std::string message = std::string("zip: ") + what;
  if (archive != nullptr) {
    message += ": ";
    message += zip_strerror(archive);
    zip_discard(archive);
  }
  throw std::runtime_error(message);
}

// A fixed time keeps archives of the same input byte-identical.
constexpr std::time_t kEntryTime = 1704067200;  // 2024-01-01T00:00:00Z
// The same moment in MS-DOS form, as ZIP headers carry it.
constexpr std::uint16_t kDosTime = 0;
// Years since 1980 sit from bit 9 up, the month from bit 5, the day below: 44 * 512 + 32 + 1 =
// 22561.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

// General purpose flag bit 11, which marks entry names as UTF-8.
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kVersionNeeded = 20;             // 2.0: deflate, directories
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;  // Unix, 2.0
// The largest offset a 32-bit header field can hold; this writer emits no ZIP64 records.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;
constexpr std::size_t kMaxEntries = 0xFFFF;

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Lowest byte first, whatever the host's byte order: 0x04034b50 comes out as 50 4b 03 04, which
// starts with "PK".
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string RawDeflate(const std::string& data, int level) {
  z_stream zs{};
  // Negative window bits make zlib emit a bare deflate stream without its own header and checksum,
  // which is the form ZIP entries hold.
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zip: deflate cannot start");
  }
  // deflateBound covers the worst case, so a single call with Z_FINISH can complete; any result
  // but Z_STREAM_END counts as failure.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Released before rc is tested, so the throw cannot leak the stream.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("zip: deflate failed");
  return out;
}

// An empty list gives a bare 22-byte end record: the four-byte signature and 18 zero bytes.
std::string BuildZip(const std::vector<ZipEntry>& entries) {
  // libzip writes nothing at all for an archive without entries.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) fail("buffer", nullptr);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here.
    zip_source_free(buffer);
    fail("open", nullptr);
  }
  zip_source_keep(buffer);  // read back after zip_close

  for (const ZipEntry& entry : entries) {
    zip_int64_t index;
    bool directory = !entry.name.empty() && entry.name.back() == '/';
    if (directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 tells libzip not to free the content. It is not copied either and is read
      // during zip_close, so entries must stay unchanged until then.
      zip_source_t* data =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (data == nullptr) fail("entry data", archive);
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // zip_file_add takes over the source only when it succeeds.
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) fail("add entry", archive);
    auto i = static_cast<zip_uint64_t>(index);
    unsigned mode = entry.unixMode;
    // 0170000 masks the file type. A directory entry marked as a regular file, such as 0100644,
    // becomes 040755; modes with other type bits stay as given.
    if (directory && (mode & 0170000) == 0100000) mode = 040755;
    // Unix modes occupy the upper 16 bits of the attributes: 0100644 is 0x81A4 and is stored as
    // 0x81A40000.
    if (zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16) != 0 ||
        zip_file_set_mtime(archive, i, kEntryTime, 0) != 0) {
      fail("entry attributes", archive);
    }
    if (!directory && zip_set_file_compression(
                          archive, i, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
      fail("compression", archive);
    }
  }
  // Compression and writing happen here. On failure the archive stays open, so fail can still read
  // its error and discard it.
  if (zip_close(archive) != 0) fail("close", archive);

  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    zip_int64_t got = bytes.empty() ? 0 : zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) {
      zip_source_free(buffer);
      throw std::runtime_error("zip: reading the archive back failed");
    }
  }
  zip_source_free(buffer);
  return bytes;
}

// The fields a local header and its directory record share, from the
// version needed to extract up to the name's length.
void ZipFileWriter::putShared(std::string& out, const Central& c) {
  put16(out, kVersionNeeded);
  put16(out, kUtf8Names);
  put16(out, c.method);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, c.crc);
  put32(out, c.compressedSize);
  put32(out, c.size);
  put16(out, static_cast<std::uint16_t>(c.name.size()));
}

ZipFileWriter::ZipFileWriter(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw std::runtime_error("zip: cannot create " + path);
}

// Only closes the file. If Finish has not run, no directory is written; after Finish the pointer
// is null.
ZipFileWriter::~ZipFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void ZipFileWriter::write(const std::string& bytes) {
  // Finish clears file_, so a later Add or second Finish ends here with an exception.
  if (file_ == nullptr) throw std::runtime_error("zip: " + path_ + " is finished");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    throw std::runtime_error("zip: cannot write " + path_);
  }
  // Advances only after a complete write, so it equals the position where the next record starts.
  offset_ += bytes.size();
}

std::uint64_t ZipFileWriter::Add(const ZipEntry& entry, int level) {
  const bool directory = !entry.name.empty() && entry.name.back() == '/';
  if (central_.size() >= kMaxEntries) throw std::runtime_error("zip: too many entries");
  // Sizes go into 32-bit fields and the name's length into a 16-bit one; larger values would be
  // cut off silently by the casts.
  if (entry.content.size() > std::numeric_limits<std::uint32_t>::max() ||
      entry.name.size() > 0xFFFF) {
    throw std::runtime_error("zip: entry too large: " + entry.name);
  }

  Central c;
  c.name = entry.name;
  c.size = static_cast<std::uint32_t>(entry.content.size());
  // Taken over the uncompressed content, whichever method is used; the inner call supplies the
  // starting value.
  c.crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                           reinterpret_cast<const Bytef*>(entry.content.data()),
                                           static_cast<uInt>(entry.content.size())));
  // Method 0 is stored, 8 is deflate. Directories are always stored.
  c.method = directory || !entry.deflate ? 0 : 8;
  std::string deflated = c.method == 8 ? RawDeflate(entry.content, level) : std::string();
  const std::string& data = c.method == 8 ? deflated : entry.content;
  c.compressedSize = static_cast<std::uint32_t>(data.size());
  unsigned mode = entry.unixMode;
  if (directory && (mode & 0170000) == 0100000) mode = 040755;
  // 0x10 is the MS-DOS directory attribute, kept in the low bits beside the Unix mode.
  c.externalAttributes = (static_cast<std::uint32_t>(mode) << 16) | (directory ? 0x10 : 0);
  // The fixed part of a local header is 30 bytes: 4 for the signature, 24 from putShared and 2 for
  // the extra field length. Testing before the first write means a refused entry leaves the file
  // as it was.
  if (offset_ + 30 + c.name.size() + data.size() > kMaxOffset) {
    throw std::runtime_error("zip: archive would exceed 4 GiB");
  }
  c.offset = static_cast<std::uint32_t>(offset_);

  std::string header;
  put32(header, 0x04034b50);
  putShared(header, c);
  put16(header, 0);  // no extra field
  header += c.name;
  const std::uint64_t start = offset_;
  write(header);
  write(data);
  // Recorded only once header and data are written, so the directory does not list an entry whose
  // write threw.
  central_.push_back(std::move(c));
  // Header, name and data together: a stored 10-byte "a.txt" returns 30 + 5 + 10 = 45.
  return offset_ - start;
}

void ZipFileWriter::Finish() {
  const std::uint64_t start = offset_;
  std::string directory;
  for (const Central& c : central_) {
    put32(directory, 0x02014b50);
    put16(directory, kVersionMadeBy);
    putShared(directory, c);
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, c.externalAttributes);
    put32(directory, c.offset);
    directory += c.name;
    // Flushes about every mebibyte so that a large directory is not held in memory whole. offset_
    // keeps counting, so the size computed below still covers all pieces.
    if (directory.size() >= (1u << 20)) {
      write(directory);
      directory.clear();
    }
  }
  write(directory);
  // start is no larger than offset_, so this one test also covers the two 32-bit casts below.
  if (offset_ > kMaxOffset) throw std::runtime_error("zip: archive would exceed 4 GiB");
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);  // this disk
  put16(end, 0);  // disk of the directory
  // The count appears twice, for this disk and for the whole archive; they agree because there is
  // just one disk.
  put16(end, static_cast<std::uint16_t>(central_.size()));
  put16(end, static_cast<std::uint16_t>(central_.size()));
  put32(end, static_cast<std::uint32_t>(offset_ - start));
  put32(end, static_cast<std::uint32_t>(start));
  put16(end, 0);  // comment
  write(end);
  // Cleared before fclose so that the destructor cannot close the file a second time if the throw
  // below happens. fclose flushes buffered data, so its failure means the archive may be
  // incomplete.
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) throw std::runtime_error("zip: cannot write " + path_);
}

}  // namespace emulator
