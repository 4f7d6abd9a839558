#include "zip_writer.h"

#include <zip.h>

#include <ctime>
#include <stdexcept>

namespace emulator {

namespace {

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

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries) {
  // libzip writes nothing at all for an archive without entries.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) fail("buffer", nullptr);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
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
      zip_source_t* data =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (data == nullptr) fail("entry data", archive);
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) fail("add entry", archive);
    auto i = static_cast<zip_uint64_t>(index);
    unsigned mode = entry.unixMode;
    if (directory && (mode & 0170000) == 0100000) mode = 040755;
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

}  // namespace emulator
