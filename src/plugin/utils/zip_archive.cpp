#include "plugin/utils/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "sdk/files/files.h"
#include "sdk/platform/files.h"
#include "sdk/platform/names.h"

// The reader is our own, for what ZIP archives of SDKs hold (stored and
// deflated entries, ZIP64 for the big ones), so that memory stays flat
// whatever the archive: the central directory is read record by record,
// twice (once to check it whole before anything is written, once to
// extract), and entry data streams through fixed buffers. A general ZIP
// library keeps every directory record in memory, some 300 bytes per entry.
//
// The first walk also reads every local header, for what the directory
// alone cannot show: records that point at the same bytes (a small archive
// that unpacks to gigabytes) or that say otherwise than their local header
// (two readers would unpack different things). Overlap is judged on the fly
// while the local headers come in ascending order, as every writer puts
// them; only an archive out of that order costs 16 bytes per entry, a
// second walk and a sort.

namespace plugin::utils {

namespace {

using Kind = ExtractResult::Kind;
namespace platform = sdk::platform;

constexpr size_t kMaxFileNameBytes = 149;
constexpr unsigned kDirectoryMode = 0755;
constexpr unsigned kDefaultFileMode = 0666;  // narrowed by the umask
constexpr size_t kBufferSize = 256 * 1024;

// Host systems of the "version made by" field.
constexpr unsigned kSystemDos = 0;
constexpr unsigned kSystemUnix = 3;
constexpr unsigned kSystemWindowsNtfs = 10;
constexpr unsigned kSystemVfat = 14;
constexpr unsigned kSystemOsX = 19;

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kAesExtra = 0x9901;
constexpr uint16_t kAesMethod = 99;
constexpr uint16_t kEncrypted = 0x0001;
constexpr uint16_t kDataDescriptor = 0x0008;
constexpr uint16_t kUtf8 = 0x0800;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

// Sequential reads of one region of the archive through a fixed buffer.
class Cursor {
 public:
  Cursor(const platform::File& file, uint64_t start, uint64_t end)
      : file_(file), next_(start), end_(end) {}

  /// The next `size` bytes (at most the buffer's 64 KiB), valid until the
  /// following call; null when the region ends first or cannot be read.
  const unsigned char* Take(size_t size) {
    if (length_ - used_ < size) {
      std::memmove(buffer_.data(), buffer_.data() + used_, length_ - used_);
      length_ -= used_;
      used_ = 0;
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(buffer_.size() - length_, end_ - next_));
      if (want > 0 && !file_.ReadAt(next_, buffer_.data() + length_, want)) return nullptr;
      next_ += want;
      length_ += want;
      if (length_ < size) return nullptr;
    }
    const unsigned char* out = buffer_.data() + used_;
    used_ += size;
    return out;
  }
  /// Whether every byte of the region was taken.
  bool AtEnd() const { return next_ == end_ && used_ == length_; }

 private:
  const platform::File& file_;
  uint64_t next_;  // file offset of the first byte not yet in the buffer
  uint64_t end_;
  std::array<unsigned char, 64 * 1024> buffer_{};
  size_t used_ = 0;
  size_t length_ = 0;
};

// Where the central directory lies, from the end records.
struct Directory {
  uint64_t entries = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

std::optional<Directory> findDirectory(const platform::File& file, uint64_t fileSize,
                                       std::string& why) {
  why = "not a ZIP archive (no end of central directory)";
  if (fileSize < kEndSize) return std::nullopt;
  // The end record closes the file, followed only by its own comment.
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + 0xFFFF));
  std::vector<unsigned char> bytes(tail);
  if (!file.ReadAt(fileSize - tail, bytes.data(), tail)) return std::nullopt;
  for (size_t at = tail - kEndSize + 1; at-- > 0;) {
    const unsigned char* p = bytes.data() + at;
    if (get32(p) != kEndOfDirectory || at + kEndSize + get16(p + 20) != tail) continue;
    const uint64_t endOffset = fileSize - tail + at;
    if (get16(p + 4) != 0 || get16(p + 6) != 0 || get16(p + 8) != get16(p + 10)) {
      why = "archives on several disks are not supported";
      return std::nullopt;
    }
    Directory d{get16(p + 10), get32(p + 16), get32(p + 12)};
    uint64_t directoryEnd = endOffset;
    if (d.entries == 0xFFFF || d.offset == 0xFFFFFFFF || d.size == 0xFFFFFFFF) {
      // ZIP64: a locator just before the end record names the bigger record.
      unsigned char locator[kZip64LocatorSize];
      if (endOffset >= kZip64LocatorSize + kZip64EndSize &&
          file.ReadAt(endOffset - kZip64LocatorSize, locator, sizeof locator) &&
          get32(locator) == kZip64Locator) {
        const uint64_t recordOffset = get64(locator + 8);
        unsigned char record[kZip64EndSize];
        if (get32(locator + 4) != 0 || get32(locator + 16) > 1 ||
            recordOffset > endOffset - kZip64LocatorSize - kZip64EndSize ||
            !file.ReadAt(recordOffset, record, sizeof record) ||
            get32(record) != kZip64EndOfDirectory || get32(record + 16) != 0 ||
            get32(record + 20) != 0 || get64(record + 24) != get64(record + 32)) {
          why = "broken ZIP64 end of central directory";
          return std::nullopt;
        }
        const Directory wide{get64(record + 32), get64(record + 48), get64(record + 40)};
        // What the short record holds without overflow must agree.
        if ((d.entries != 0xFFFF && d.entries != wide.entries) ||
            (d.offset != 0xFFFFFFFF && d.offset != wide.offset) ||
            (d.size != 0xFFFFFFFF && d.size != wide.size)) {
          why = "broken ZIP64 end of central directory";
          return std::nullopt;
        }
        d = wide;
        directoryEnd = recordOffset;
      }
    }
    if (d.offset > directoryEnd || d.size != directoryEnd - d.offset) {
      why = "broken central directory";
      return std::nullopt;
    }
    return d;
  }
  return std::nullopt;
}

// One record of the central directory.
struct Record {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localOffset = 0;
  unsigned system = 0;
  uint32_t attributes = 0;
};

// Each lead byte followed by as many continuation bytes as it announces.
bool wellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Reads the next record; false with `why` set when it is broken.
bool readRecord(Cursor& cursor, Record& record, std::string& why) {
  why = "broken central directory";
  const unsigned char* p = cursor.Take(kCentralHeaderSize);
  if (p == nullptr || get32(p) != kCentralHeader) return false;
  record.system = p[5];
  record.flags = get16(p + 8);
  record.method = get16(p + 10);
  record.crc = get32(p + 16);
  record.compressedSize = get32(p + 20);
  record.size = get32(p + 24);
  const uint16_t nameLength = get16(p + 28);
  const uint16_t extraLength = get16(p + 30);
  const uint16_t commentLength = get16(p + 32);
  const uint16_t disk = get16(p + 34);
  record.attributes = get32(p + 38);
  record.localOffset = get32(p + 42);

  const unsigned char* name = cursor.Take(nameLength);
  if (name == nullptr) return false;
  record.name.assign(reinterpret_cast<const char*>(name), nameLength);

  const unsigned char* extra = cursor.Take(extraLength);
  if (extra == nullptr) return false;
  bool hasAesField = false;
  bool needsZip64 = record.size == 0xFFFFFFFF || record.compressedSize == 0xFFFFFFFF ||
                    record.localOffset == 0xFFFFFFFF || disk == 0xFFFF;
  for (size_t at = 0; at < extraLength;) {
    if (extraLength - at < 4) return false;
    const uint16_t id = get16(extra + at);
    const uint16_t length = get16(extra + at + 2);
    at += 4;
    if (extraLength - at < length) return false;
    if (id == kAesExtra && length >= 7) hasAesField = true;
    if (id == kZip64Extra && needsZip64) {
      // Only the values that overflowed are here, in this order.
      const unsigned char* field = extra + at;
      size_t left = length;
      for (uint64_t* value : {&record.size, &record.compressedSize, &record.localOffset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (left < 8) return false;
        *value = get64(field);
        field += 8;
        left -= 8;
      }
      needsZip64 = false;
    }
    at += length;
  }
  if (needsZip64 && (record.size == 0xFFFFFFFF || record.compressedSize == 0xFFFFFFFF ||
                     record.localOffset == 0xFFFFFFFF)) {
    return false;
  }
  // An AES-encrypted entry describes its real method in a field of its own.
  if (record.method == kAesMethod && !hasAesField) return false;
  if (disk != 0 && disk != 0xFFFF) {
    why = "archives on several disks are not supported";
    return false;
  }
  const unsigned char* comment = cursor.Take(commentLength);
  if (comment == nullptr) return false;
  // Texts flagged as UTF-8 must be UTF-8.
  if ((record.flags & kUtf8) != 0 &&
      (!wellFormedUtf8(record.name) ||
       !wellFormedUtf8({reinterpret_cast<const char*>(comment), commentLength}))) {
    return false;
  }
  return true;
}

// Whether this reader can unpack the entry's data; `why` when not.
bool unpackable(const Record& record, std::string& why) {
  if ((record.flags & kEncrypted) != 0) {
    why = "encrypted entries are not supported";
    return false;
  }
  if (record.method != 0 && record.method != Z_DEFLATED) {
    why = "compression method " + std::to_string(record.method) + " is not supported";
    return false;
  }
  return true;
}

ExtractResult failure(Kind kind, std::string_view entry, std::string detail) {
  return ExtractResult{kind, std::string(entry), std::move(detail)};
}

// The bytes an entry takes in the archive: its local header with name and
// extra field, then its data.
struct Span {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Reads the local header of `record` and checks it against the record: it
// must be there, name the entry alike and give it the same sizes (or none,
// when they follow the data), and the data must end before the directory.
// `scratch` holds the header's name and extra field.
std::optional<Span> checkLocalHeader(const platform::File& file, const Record& record,
                                     uint64_t directoryOffset, std::vector<unsigned char>& scratch,
                                     Kind& kind, std::string& why) {
  kind = Kind::CannotOpen;
  why = "broken local header";
  unsigned char header[kLocalHeaderSize];
  if (record.localOffset > directoryOffset ||
      directoryOffset - record.localOffset < kLocalHeaderSize ||
      !file.ReadAt(record.localOffset, header, sizeof header) || get32(header) != kLocalHeader) {
    return std::nullopt;
  }
  const uint16_t nameLength = get16(header + 26);
  const uint16_t extraLength = get16(header + 28);
  const uint64_t start = record.localOffset + kLocalHeaderSize + nameLength + extraLength;
  if (start > directoryOffset) return std::nullopt;
  scratch.resize(size_t{nameLength} + extraLength);
  if (!scratch.empty() &&
      !file.ReadAt(record.localOffset + kLocalHeaderSize, scratch.data(), scratch.size())) {
    return std::nullopt;
  }
  if (std::string_view(reinterpret_cast<const char*>(scratch.data()), nameLength) != record.name) {
    kind = Kind::Inconsistent;
    why = "the local header names the entry otherwise than the directory";
    return std::nullopt;
  }
  if (directoryOffset - start < record.compressedSize) {
    why = "entry data lies outside the archive";
    return std::nullopt;
  }

  kind = Kind::Inconsistent;
  uint64_t compressedSize = get32(header + 18);
  uint64_t size = get32(header + 22);
  if (size == 0xFFFFFFFF || compressedSize == 0xFFFFFFFF) {
    // ZIP64: the local field should hold both sizes, the full one first;
    // some writers put there only those that overflowed.
    const unsigned char* extra = scratch.data() + nameLength;
    for (size_t at = 0; extraLength - at >= 4;) {
      const uint16_t id = get16(extra + at);
      const uint16_t length = get16(extra + at + 2);
      at += 4;
      if (extraLength - at < length) break;
      if (id == kZip64Extra) {
        const unsigned char* field = extra + at;
        if (length >= 16) {
          if (size == 0xFFFFFFFF) size = get64(field);
          if (compressedSize == 0xFFFFFFFF) compressedSize = get64(field + 8);
        } else {
          size_t left = length;
          for (uint64_t* value : {&size, &compressedSize}) {
            if (*value != 0xFFFFFFFF || left < 8) continue;
            *value = get64(field);
            field += 8;
            left -= 8;
          }
        }
        break;
      }
      at += length;
    }
  }
  const bool sizesFollowData = (get16(header + 6) & kDataDescriptor) != 0;
  auto agrees = [&](uint64_t local, uint64_t central) {
    return local == central || (sizesFollowData && local == 0);
  };
  if (!agrees(size, record.size) || !agrees(compressedSize, record.compressedSize)) {
    why = "the local header gives the entry other sizes than the directory";
    return std::nullopt;
  }
  return Span{record.localOffset, start + record.compressedSize};
}

std::string systemError(std::string_view what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// The path steps of an entry name with "." and empty steps dropped and ".."
// applied; nothing when the name is absolute, holds a backslash or a drive
// letter (how archives made elsewhere escape), climbs above its root, or holds
// a NUL byte (the file system would see a shorter name).
std::optional<std::vector<std::string_view>> safeSteps(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return std::nullopt;
  }
  std::vector<std::string_view> steps;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view step = name.substr(pos, slash - pos);
    if (step == "..") {
      if (steps.empty()) return std::nullopt;
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    pos = slash + 1;
  }
  return steps;
}

std::string joinSteps(const std::string& root, const std::vector<std::string_view>& steps,
                      size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) {
    path += '/';
    path += steps[i];
  }
  return path;
}

// The last separator at or before `at`, or npos.
size_t lastSeparator(const std::string& path, size_t at) {
  if (path.empty()) return std::string::npos;
  for (size_t i = std::min(at, path.size() - 1) + 1; i-- > 0;) {
    if (platform::IsSeparator(path[i])) return i;
  }
  return std::string::npos;
}

// The last character before `end` that is not a separator, or npos.
size_t lastNot(const std::string& path, size_t end) {
  for (size_t i = end; i-- > 0;) {
    if (!platform::IsSeparator(path[i])) return i;
  }
  return std::string::npos;
}

// Creates `path` and its missing parents; an existing directory is fine.
std::optional<std::string> makeDirectories(const std::string& path) {
  std::vector<std::string> missing;
  std::string current = path;
  for (;;) {
    platform::Info info;
    if (const int err = platform::StatPath(current, info, true); err == 0) {
      if (info.type != platform::Type::Directory) {
        return systemError("cannot create directory", current, ENOTDIR);
      }
      break;
    } else if (err != ENOENT) {
      return systemError("cannot create directory", current, err);
    }
    missing.push_back(current);
    const size_t end = lastNot(current, current.size());
    const size_t slash = end == std::string::npos ? end : lastSeparator(current, end);
    if (slash == std::string::npos || slash == 0) break;
    current.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int err = platform::MakeDirectory(*it, kDirectoryMode); err != 0 && err != EEXIST) {
      return systemError("cannot create directory", *it, err);
    }
  }
  return std::nullopt;
}

struct EntryKind {
  bool directory = false;
  bool link = false;
  unsigned permissions = kDefaultFileMode;
};

// What the archive records about an entry: a name ending in "/" is a
// directory whatever the attributes say; Unix and DOS attributes give the
// type and permission bits, other systems none.
EntryKind entryKind(const Record& record) {
  EntryKind kind;
  kind.directory = !record.name.empty() && record.name.back() == '/';
  const uint32_t attributes = record.attributes;
  if (record.system == kSystemUnix || record.system == kSystemOsX) {
    // The file type bits as Unix writes them, whatever system reads them.
    constexpr uint32_t kTypeMask = 0170000, kTypeDirectory = 0040000, kTypeLink = 0120000;
    const uint32_t mode = attributes >> 16;
    if ((mode & kTypeMask) == kTypeDirectory) kind.directory = true;
    if ((mode & kTypeMask) == kTypeLink && !kind.directory) kind.link = true;
    // Set-user-id, set-group-id and sticky are never carried over.
    if ((mode & 0777) != 0) kind.permissions = mode & 0777;
  } else if (record.system == kSystemDos || record.system == kSystemWindowsNtfs ||
             record.system == kSystemVfat) {
    if ((attributes & 0x10) != 0) kind.directory = true;
    if ((attributes & 0x01) != 0) kind.permissions = 0444;
  }
  return kind;
}

std::string temporaryName(const std::string& name, std::mt19937_64& random) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string suffix(12, '0');
  for (char& c : suffix) c = kDigits[random() % 16];
  return "." + name + ".part-" + suffix;
}

// The directories below the target, opened step by step from the target's
// own descriptor and never through a symbolic link: a link planted below the
// target (a directory of the SDK's name pointing elsewhere) cannot lead the
// writes out of it. The target itself is opened as the user named it. The
// directory of the last entry stays open, as entries come grouped by
// directory; a deeper walk holds two descriptors at a time.
class TargetTree {
 public:
  explicit TargetTree(std::string root) : rootPath_(std::move(root)) {}

  /// The directory of the first `count` steps, made with its missing
  /// parents; valid until the next call. A failure names `entry`.
  std::optional<ExtractResult> Open(const std::vector<std::string_view>& steps, size_t count,
                                    const std::string& entry,
                                    const platform::Directory*& directory) {
    if (!root_.IsOpen()) {
      if (auto error = makeDirectories(rootPath_)) return failure(Kind::Failed, entry, *error);
      root_ = platform::OpenDirectory(rootPath_);
      if (!root_.IsOpen()) {
        return failure(Kind::Failed, entry, systemError("cannot open directory", rootPath_, errno));
      }
    }
    if (count == 0) {
      directory = &root_;
      return std::nullopt;
    }
    std::string key(steps[0]);
    for (size_t i = 1; i < count; ++i) (key += '/') += steps[i];
    if (open_.IsOpen() && key == openKey_) {
      directory = &open_;
      return std::nullopt;
    }
    openKey_.clear();
    open_ = platform::Directory();
    platform::Directory current;
    const platform::Directory* parent = &root_;
    for (size_t i = 0; i < count; ++i) {
      const std::string step(steps[i]);
      platform::Directory next = platform::OpenChildDirectory(*parent, step);
      if (!next.IsOpen() && errno == ENOENT) {
        const int err = platform::MakeChildDirectory(*parent, step, kDirectoryMode);
        if (err != 0 && err != EEXIST) {
          return failure(
              Kind::Failed, entry,
              systemError("cannot create directory", joinSteps(rootPath_, steps, i + 1), err));
        }
        next = platform::OpenChildDirectory(*parent, step);
      }
      if (!next.IsOpen()) {
        const int err = errno;
        const std::string path = joinSteps(rootPath_, steps, i + 1);
        platform::Info info;
        if (platform::StatChild(*parent, step, info) == 0 && info.type == platform::Type::Link) {
          return failure(Kind::Refused, entry, path + " is a symbolic link");
        }
        return failure(Kind::Failed, entry, systemError("cannot create directory", path, err));
      }
      current = std::move(next);
      parent = &current;
    }
    open_ = std::move(current);
    openKey_ = std::move(key);
    directory = &open_;
    return std::nullopt;
  }

 private:
  std::string rootPath_;
  platform::Directory root_;
  platform::Directory open_;
  std::string openKey_;  // the steps of `open_`, joined by "/"
};

// Room for reading and inflating, made once per archive: at this size a
// fresh allocation per entry would cost more than the entry itself.
struct Buffers {
  std::vector<unsigned char> input = std::vector<unsigned char>(kBufferSize);
  std::vector<unsigned char> output = std::vector<unsigned char>(kBufferSize);
};

// Feeds the entry's data, decompressed, to `write` in pieces, and checks
// its length and checksum; returns what went wrong, or nothing.
template <class Write>
std::optional<std::string> copyData(const platform::File& archive, const Record& record,
                                    uint64_t start, Buffers& buffers, Write write) {
  std::vector<unsigned char>& input = buffers.input;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t total = 0;
  uint64_t offset = start;
  uint64_t left = record.compressedSize;
  auto readInput = [&]() -> std::optional<size_t> {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, input.size()));
    if (!archive.ReadAt(offset, input.data(), n)) return std::nullopt;
    offset += n;
    left -= n;
    return n;
  };
  auto emit = [&](const unsigned char* data, size_t n) -> std::optional<std::string> {
    crc = crc32(crc, data, static_cast<uInt>(n));
    total += n;
    if (total > record.size) return std::string("entry is longer than recorded");
    return write(data, n);
  };

  if (record.method == 0) {
    while (left > 0) {
      auto n = readInput();
      if (!n) return "cannot read the archive";
      if (auto error = emit(input.data(), *n)) return error;
    }
  } else {
    std::vector<unsigned char>& output = buffers.output;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "cannot start decompression";
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        if (left == 0) return "compressed data ends early";
        auto n = readInput();
        if (!n) return "cannot read the archive";
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(*n);
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      rc = inflate(&stream, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return "invalid compressed data";
      const size_t produced = output.size() - stream.avail_out;
      if (produced > 0) {
        if (auto error = emit(output.data(), produced)) return error;
      }
    }
  }
  if (total != record.size) return "short data";
  if (static_cast<uint32_t>(crc) != record.crc) return "CRC error: the data is damaged";
  return std::nullopt;
}

// Copies the entry's data to a fresh temporary file beside `name` in the
// open `directory` and renames it into place once the whole entry was read and
// its checksum matched; `path` names the file in messages.
std::optional<std::string> writeFile(const platform::File& archive, const Record& record,
                                     uint64_t start, const platform::Directory& directory,
                                     const std::string& name, const std::string& path,
                                     unsigned permissions, Buffers& buffers,
                                     std::mt19937_64& random) {
  platform::Info existing;
  std::optional<unsigned> keep;
  if (platform::StatChild(directory, name, existing) == 0) {
    if (existing.type == platform::Type::Directory)
      return systemError("cannot write", path, EISDIR);
    // An existing file keeps its permission bits, as if overwritten in place.
    if (existing.type == platform::Type::Regular) keep = existing.permissions & 0777;
  }

  std::string temporary;
  platform::File out;
  // A signal that ends the process meanwhile takes the temporary file too;
  // the mark is dropped once the file is renamed into place or removed.
  sdk::files::SignalCleanup cleanup;
  for (int attempt = 0; attempt < 16 && !out.IsOpen(); ++attempt) {
    temporary = temporaryName(name, random);
    out = sdk::files::CreateMarked(directory, temporary, permissions, true, cleanup);
    if (!out.IsOpen() && errno != EEXIST) return systemError("cannot create", path, errno);
  }
  if (!out.IsOpen()) return systemError("cannot create", path, EEXIST);

  auto abandon = [&](std::string message) {
    out.Close();
    platform::RemoveChild(directory, temporary);
    return std::optional<std::string>(std::move(message));
  };

  if (keep) {
    if (const int err = out.SetPermissions(*keep); err != 0) {
      return abandon(systemError("cannot write", path, err));
    }
  }

  auto write = [&](const unsigned char* data, size_t size) -> std::optional<std::string> {
    if (const int err = out.Write(data, size); err != 0) {
      return systemError("cannot write", path, err);
    }
    return std::nullopt;
  };
  if (auto error = copyData(archive, record, start, buffers, write)) {
    return abandon(std::move(*error));
  }
  if (const int err = out.Close(); err != 0) {
    platform::RemoveChild(directory, temporary);
    return systemError("cannot write", path, err);
  }
  if (const int err = platform::RenameChild(directory, temporary, name); err != 0) {
    platform::RemoveChild(directory, temporary);
    return systemError("cannot write", path, err);
  }
  return std::nullopt;
}

// Why the steps of an entry cannot be names on this system's file system
// (on Windows a device name, say), or nothing.
std::optional<std::string> refusedName(const std::vector<std::string_view>& steps) {
  for (const std::string_view step : steps) {
    if (auto why = platform::RefusedStep(step)) return why;
  }
  return std::nullopt;
}

// Why an entry may not be unpacked at all, whatever the target holds: a
// name that leaves the target or names it, or that this system cannot hold,
// one that names the same file as an earlier entry written otherwise, a
// link, or a directory that carries data (an empty directory is all it could become). A deflated
// directory may hold the few bytes of an empty stream, never content.
std::optional<ExtractResult> refusal(const Record& record, platform::NameClashes& clashes) {
  const auto steps = safeSteps(record.name);
  if (!steps) return failure(Kind::Refused, record.name, "entry lies outside the target directory");
  if (auto why = refusedName(*steps)) return failure(Kind::Refused, record.name, std::move(*why));
  if (auto earlier = clashes.Add(*steps)) {
    return failure(Kind::Refused, record.name, "entry names the same file as " + *earlier);
  }
  const EntryKind kind = entryKind(record);
  if (kind.directory) {
    if (record.size != 0 || (record.method == 0 && record.compressedSize != 0)) {
      return failure(Kind::Refused, record.name, "directory entry carries data");
    }
    return std::nullopt;
  }
  if (kind.link) return failure(Kind::Refused, record.name, "entry is a symbolic link");
  if (steps->empty())
    return failure(Kind::Refused, record.name, "entry names the target directory");
  return std::nullopt;
}

uint64_t addCapped(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// Walks the whole directory and every local header before anything is
// written, and refuses every entry that may not be unpacked, wherever it
// stands. Gives the failure, if any, and else the bytes the file entries
// unpack to.
std::optional<ExtractResult> survey(const platform::File& archive, const Directory& directory,
                                    const std::string& zipFilename, uint64_t& bytes) {
  auto cannotOpen = [&](const std::string& why) {
    return failure(Kind::CannotOpen, "", "cannot open " + zipFilename + ": " + why);
  };
  std::string why;
  Kind kind = Kind::Ok;
  Record record;
  std::vector<unsigned char> scratch;
  std::vector<Span> spans;
  bool ascending = true;
  platform::NameClashes clashes;
  for (;;) {
    clashes.Clear();
    Cursor cursor(archive, directory.offset, directory.offset + directory.size);
    bytes = 0;
    uint64_t lastEnd = 0;
    bool restart = false;
    for (uint64_t i = 0; i < directory.entries && !restart; ++i) {
      if (!readRecord(cursor, record, why)) return cannotOpen(why);
      const auto span = checkLocalHeader(archive, record, directory.offset, scratch, kind, why);
      if (!span)
        return kind == Kind::CannotOpen ? cannotOpen(why) : failure(kind, record.name, why);
      if (auto refused = refusal(record, clashes)) return refused;
      if (!entryKind(record).directory) bytes = addCapped(bytes, record.size);
      if (!ascending) {
        spans.push_back(*span);
      } else if (span->begin >= lastEnd) {
        lastEnd = span->end;
      } else {
        // Shared bytes, or merely headers out of order: telling the two
        // apart takes every span.
        ascending = false;
        restart = true;
      }
    }
    if (restart) continue;
    if (!cursor.AtEnd()) return cannotOpen("broken central directory");
    break;
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) {
      return failure(Kind::Inconsistent, "", "entries share data in the archive");
    }
  }
  return std::nullopt;
}

// The bytes free to an ordinary user where `path` is, or where it would be
// made; nothing when the system does not tell.
std::optional<uint64_t> freeSpace(std::string path) {
  for (;;) {
    uint64_t bytes = 0;
    const int err = platform::FreeSpace(path, bytes);
    if (err == 0) return bytes;
    if (err != ENOENT) return std::nullopt;
    while (path.size() > 1 && platform::IsSeparator(path.back())) path.pop_back();
    const size_t slash = lastSeparator(path, path.size());
    if (slash == std::string::npos) {
      if (path == ".") return std::nullopt;
      path = ".";
    } else {
      path.resize(slash == 0 ? 1 : slash);
    }
  }
}

}  // namespace

ExtractResult ExtractArchive(const std::string& zipFilename, const std::string& destPath) {
  const platform::File archive = platform::OpenForReading(zipFilename);
  if (!archive.IsOpen()) {
    return failure(Kind::CannotOpen, "", systemError("cannot open", zipFilename, errno));
  }
  platform::Info info;
  if (archive.Stat(info) != 0 || info.type != platform::Type::Regular) {
    return failure(Kind::CannotOpen, "", "cannot open " + zipFilename + ": not a regular file");
  }

  std::string why;
  const auto directory = findDirectory(archive, info.size, why);
  if (!directory) return failure(Kind::CannotOpen, "", "cannot open " + zipFilename + ": " + why);
  const uint64_t end = directory->offset + directory->size;

  // The whole archive is checked before anything is written: one that is
  // not an archive, is hostile, or cannot fit leaves the target untouched.
  uint64_t bytes = 0;
  if (auto refused = survey(archive, *directory, zipFilename, bytes)) return *refused;
  if (bytes > 0) {
    const auto free = freeSpace(destPath);
    if (free && bytes > *free) {
      return failure(Kind::NoRoom, "",
                     "the entries unpack to " + std::to_string(bytes) + " bytes, but only " +
                         std::to_string(*free) + " are free in " + destPath);
    }
  }

  std::mt19937_64 random(std::random_device{}());
  Buffers buffers;
  TargetTree tree(destPath);
  const platform::Directory* target = nullptr;
  Cursor cursor(archive, directory->offset, end);
  Record record;
  std::vector<unsigned char> scratch;
  for (uint64_t i = 0; i < directory->entries; ++i) {
    if (!readRecord(cursor, record, why)) return failure(Kind::Failed, "", why);
    const std::string& name = record.name;

    // The data begins where the surveyed local header ends.
    Kind headerKind = Kind::Ok;
    std::optional<Span> span;
    if (!unpackable(record, why) ||
        !(span = checkLocalHeader(archive, record, directory->offset, scratch, headerKind, why))) {
      return failure(Kind::Failed, name, "cannot read entry: " + why);
    }
    const uint64_t start = span->end - record.compressedSize;

    // The survey refused these already; the archive is read anew here.
    const auto steps = safeSteps(name);
    if (!steps) return failure(Kind::Refused, name, "entry lies outside the target directory");
    if (auto badName = refusedName(*steps)) {
      return failure(Kind::Refused, name, std::move(*badName));
    }

    const EntryKind kind = entryKind(record);
    if (kind.directory) {
      if (auto error = tree.Open(*steps, steps->size(), name, target)) return *error;
      continue;
    }
    if (kind.link) return failure(Kind::Refused, name, "entry is a symbolic link");
    if (name.size() > kMaxFileNameBytes)
      return failure(Kind::NameTooLong, name, "name is too long");
    if (steps->empty()) return failure(Kind::Refused, name, "entry names the target directory");

    if (auto error = tree.Open(*steps, steps->size() - 1, name, target)) return *error;
    const std::string path = joinSteps(destPath, *steps, steps->size());
    if (auto error = writeFile(archive, record, start, *target, std::string(steps->back()), path,
                               kind.permissions, buffers, random)) {
      return failure(Kind::Failed, name, std::move(*error));
    }
  }
  return ExtractResult{};
}

bool HasArchiveEnd(const std::string& zipFilename) {
  const platform::File archive = platform::OpenForReading(zipFilename);
  platform::Info info;
  if (!archive.IsOpen() || archive.Stat(info) != 0 || info.type != platform::Type::Regular) {
    return false;
  }
  std::string why;
  return findDirectory(archive, info.size, why).has_value();
}

}  // namespace plugin::utils
