#include "plugin/utils/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include <zip.h>

namespace plugin::utils {

namespace {

using Kind = ExtractResult::Kind;

constexpr size_t kMaxFileNameBytes = 149;
constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kDefaultFileMode = 0666;  // narrowed by the umask

struct ArchiveCloser {
  // Opened read-only: discarding never writes anything back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now, so that a failing close (a full disk on some file systems)
  /// is seen before the file is renamed into place.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

ExtractResult failure(Kind kind, std::string_view entry, std::string detail) {
  return ExtractResult{kind, std::string(entry), std::move(detail)};
}

std::string systemError(std::string_view what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// The path steps of an entry name with "." and empty steps dropped and ".."
// applied; nothing when the name is absolute, holds a backslash or a drive
// letter (how archives made elsewhere escape), or climbs above its root.
std::optional<std::vector<std::string_view>> safeSteps(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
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

// Creates `path` and its missing parents; an existing directory is fine.
std::optional<std::string> makeDirectories(const std::string& path) {
  std::vector<std::string> missing;
  std::string current = path;
  for (;;) {
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return systemError("cannot create directory", current, ENOTDIR);
      break;
    }
    if (errno != ENOENT) return systemError("cannot create directory", current, errno);
    missing.push_back(current);
    const size_t end = current.find_last_not_of('/');
    const size_t slash = end == std::string::npos ? end : current.rfind('/', end);
    if (slash == std::string::npos || slash == 0) break;
    current.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
      return systemError("cannot create directory", *it, errno);
    }
  }
  return std::nullopt;
}

struct EntryKind {
  bool directory = false;
  bool link = false;
  mode_t permissions = kDefaultFileMode;
};

// What the archive records about an entry: a name ending in "/" is a
// directory whatever the attributes say; Unix and DOS attributes give the
// type and permission bits, other systems none.
EntryKind entryKind(zip_t* archive, zip_uint64_t index, std::string_view name) {
  EntryKind kind;
  kind.directory = !name.empty() && name.back() == '/';
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return kind;
  if (system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X) {
    const mode_t mode = attributes >> 16;
    if (S_ISDIR(mode)) kind.directory = true;
    if (S_ISLNK(mode) && !kind.directory) kind.link = true;
    // Set-user-id, set-group-id and sticky are never carried over.
    if ((mode & 0777) != 0) kind.permissions = mode & 0777;
  } else if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS ||
             system == ZIP_OPSYS_VFAT) {
    if ((attributes & 0x10) != 0) kind.directory = true;
    if ((attributes & 0x01) != 0) kind.permissions = 0444;
  }
  return kind;
}

std::string temporaryName(const std::string& path, std::mt19937_64& random) {
  const size_t slash = path.rfind('/');
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string suffix(12, '0');
  for (char& c : suffix) c = kDigits[random() % 16];
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".part-" + suffix;
}

// Copies the entry's data to a fresh temporary file beside `path` and renames
// it into place once the whole entry was read and its checksum matched.
std::optional<std::string> writeFile(zip_file_t* entry, const std::string& path, mode_t permissions,
                                     std::optional<zip_uint64_t> size, std::mt19937_64& random) {
  struct stat existing {};
  std::optional<mode_t> keep;
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return systemError("cannot write", path, EISDIR);
    // An existing file keeps its permission bits, as if overwritten in place.
    if (S_ISREG(existing.st_mode)) keep = existing.st_mode & 0777;
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporaryName(path, random);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                permissions);
    if (fd < 0 && errno != EEXIST) return systemError("cannot create", path, errno);
  }
  if (fd < 0) return systemError("cannot create", path, EEXIST);
  FileDescriptor out(fd);

  auto abandon = [&](std::string message) {
    out.close();
    ::unlink(temporary.c_str());
    return std::optional<std::string>(std::move(message));
  };

  if (keep && ::fchmod(out.get(), *keep) != 0)
    return abandon(systemError("cannot write", path, errno));

  std::array<char, 64 * 1024> buffer{};
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return abandon(zip_error_strerror(zip_file_get_error(entry)));
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    for (zip_int64_t written = 0; written < n;) {
      const ssize_t w =
          ::write(out.get(), buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return abandon(systemError("cannot write", path, errno));
      }
      written += w;
    }
  }
  if (size && total != *size) return abandon("short data for " + path);
  if (out.close() != 0) {
    int err = errno;
    ::unlink(temporary.c_str());
    return systemError("cannot write", path, err);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temporary.c_str());
    return systemError("cannot write", path, err);
  }
  return std::nullopt;
}

}  // namespace

ExtractResult ExtractArchive(const std::string& zipFilename, const std::string& destPath) {
  int code = 0;
  ArchivePtr archive(zip_open(zipFilename.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string detail = "cannot open " + zipFilename + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    return failure(Kind::CannotOpen, "", std::move(detail));
  }

  std::mt19937_64 random(std::random_device{}());
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    const std::string_view name = rawName != nullptr ? rawName : "";

    EntryPtr entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) {
      return failure(Kind::Failed, name,
                     "cannot read entry: " + std::string(zip_strerror(archive.get())));
    }

    const auto steps = safeSteps(name);
    if (!steps) return failure(Kind::Refused, name, "entry lies outside the target directory");

    const EntryKind kind = entryKind(archive.get(), index, name);
    if (kind.directory) {
      if (auto error = makeDirectories(joinSteps(destPath, *steps, steps->size()))) {
        return failure(Kind::Failed, name, std::move(*error));
      }
      continue;
    }
    if (kind.link) return failure(Kind::Refused, name, "entry is a symbolic link");
    if (name.size() > kMaxFileNameBytes)
      return failure(Kind::NameTooLong, name, "name is too long");
    if (steps->empty()) return failure(Kind::Refused, name, "entry names the target directory");

    if (auto error = makeDirectories(joinSteps(destPath, *steps, steps->size() - 1))) {
      return failure(Kind::Failed, name, std::move(*error));
    }
    zip_stat_t st;
    zip_stat_init(&st);
    std::optional<zip_uint64_t> size;
    if (zip_stat_index(archive.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      size = st.size;
    }
    const std::string path = joinSteps(destPath, *steps, steps->size());
    if (auto error = writeFile(entry.get(), path, kind.permissions, size, random)) {
      return failure(Kind::Failed, name, std::move(*error));
    }
  }
  return ExtractResult{};
}

}  // namespace plugin::utils
