/*
 * Carries out file and directory operations with POSIX system calls, by path or relative to an
 * open directory. File and Directory own their descriptors: a move hands the descriptor over and
 * the destructor closes it. Failures come back mostly as errno values. Descriptors are opened with
 * O_CLOEXEC, so a program started by exec does not inherit them. The child functions resolve names
 * against the parent's descriptor, so they keep to that directory even when its path is renamed
 * meanwhile.
 */
#include "sdk/platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/mount.h>  // statfs
#else
#include <sys/statvfs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace sdk::platform {
namespace {

int fd(std::intptr_t native) { return static_cast<int>(native); }

void describe(const struct stat& st, Info& info) {
  // Link can come only from calls that do not follow links, such as lstat; stat reports the
  // target's type.
  info.type = S_ISDIR(st.st_mode)   ? Type::Directory
              : S_ISREG(st.st_mode) ? Type::Regular
              : S_ISLNK(st.st_mode) ? Type::Link
                                    : Type::Other;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  info.permissions = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
}

// Takes the call's return value directly, so that nothing can overwrite errno in between.
int result(int rc) { return rc == 0 ? 0 : errno; }

File opened(int descriptor) { return File(descriptor); }

// Flushes a file to the disk itself. On macOS fsync leaves the data in the
// drive's cache; F_FULLFSYNC empties that too, where the file system takes
// it (others refuse it: then fsync is what there is).
int flushToDisk(int descriptor) {
#ifdef F_FULLFSYNC
  if (::fcntl(descriptor, F_FULLFSYNC) == 0) return 0;
#endif
  return result(::fsync(descriptor));
}

}  // namespace

bool IsSeparator(char c) { return c == '/'; }

// The source is left empty, or both destructors would close the same descriptor.
File::File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, assigning a File to itself would close the descriptor and then keep its
  // stale number.
  if (this != &other) {
    if (native_ != kNone) ::close(fd(native_));
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

File::~File() {
  if (native_ != kNone) ::close(fd(native_));
}

int File::Stat(Info& info) const {
  struct stat st {};
  if (::fstat(fd(native_), &st) != 0) return errno;
  describe(st, info);
  return 0;
}

// A single read: it may give fewer bytes than asked, 0 at the end and -1 on failure, EINTR
// included.
std::int64_t File::Read(void* out, std::size_t size) { return ::read(fd(native_), out, size); }

// All or nothing: asked for 10 bytes at offset 4 and given 6, it asks for 4 more at offset 10.
// Reaching the end of the file first gives false, with `out` perhaps partly filled.
bool File::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd(native_), bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Loops over short writes; on an error, the bytes before it may already be in the file.
int File::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd(native_), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int File::Sync() { return flushToDisk(fd(native_)); }

int File::SetPermissions(unsigned permissions) {
  return result(::fchmod(fd(native_), static_cast<mode_t>(permissions)));
}

// Owner first, because changing it can clear the setuid and setgid bits, which the chmod then sets
// again. Failures of either are ignored.
void File::TakeOwnerAndPermissions(const Info& like) {
  (void)::fchown(fd(native_), like.owner, like.group);
  (void)::fchmod(fd(native_), like.permissions & 07777);
}

// Does not wait: a lock held through another open of the file gives EWOULDBLOCK. Closing the last
// descriptor of this open releases it.
int File::TryLock() { return result(::flock(fd(native_), LOCK_EX | LOCK_NB)); }

// Emptied before the close, so the destructor does not close the number again even when this close
// fails.
int File::Close() { return result(::close(fd(std::exchange(native_, kNone)))); }

Directory::Directory(Directory&& other) noexcept
    : native_(std::exchange(other.native_, kNone)),
      path_(std::move(other.path_)),
      way_(std::move(other.way_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    // Tests the sign rather than kNone because AT_FDCWD, which Current() holds, is negative too
    // and must not be closed.
    if (native_ >= 0) ::close(fd(native_));
    native_ = std::exchange(other.native_, kNone);
    path_ = std::move(other.path_);
    way_ = std::move(other.way_);
  }
  return *this;
}

Directory::~Directory() {
  if (native_ >= 0) ::close(fd(native_));
}

Directory Directory::Current() { return Directory(AT_FDCWD, ""); }

int StatPath(const std::string& path, Info& info, bool followLinks) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return errno;
  describe(st, info);
  return 0;
}

int RealPath(const std::string& path, std::string& resolved) {
  // With a null buffer realpath allocates the result, which must be freed here; `resolved` is
  // unchanged on failure.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return errno;
  resolved = real;
  std::free(real);
  return 0;
}

File OpenForReading(const std::string& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// O_NONBLOCK keeps the open from hanging on a FIFO without a writer; O_NOCTTY keeps a terminal
// from becoming the controlling one.
File OpenWithoutWaiting(const std::string& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Without O_EXCL an existing lock file is reused; 0600 counts only when it is created. A symbolic
// link as the last element is refused.
File OpenLockFile(const std::string& path) {
  return opened(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
}

int MakeDirectory(const std::string& path, unsigned mode) {
  return result(::mkdir(path.c_str(), static_cast<mode_t>(mode)));
}

// Replaces an existing target file atomically, but fails with EXDEV across file systems.
int RenamePath(const std::string& from, const std::string& to) {
  return result(::rename(from.c_str(), to.c_str()));
}

int RemovePath(const std::string& path) { return result(::unlink(path.c_str())); }

// A rename changes the directory's entries, so these need a flush of their own to survive a power
// loss.
void SyncDirectory(const std::string& directory) {
  int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  (void)flushToDisk(descriptor);  // best effort: the rename itself already happened
  ::close(descriptor);
}

int FreeSpace(const std::string& path, std::uint64_t& bytes) {
#ifdef __APPLE__
  // statvfs's block counts are 32 bits there: a large volume would seem
  // nearly full. statfs's are 64.
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return errno;
  const std::uint64_t unit = fs.f_bsize;
#else
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return errno;
  // Block counts are in units of f_frsize; f_bsize stands in when that is 0.
  const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
#endif
  const std::uint64_t blocks = fs.f_bavail;
  // Dividing tests for overflow without causing it. With 4096-byte units the limit is 2^52 - 1
  // blocks; more are reported as the largest value.
  if (unit != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / unit) {
    bytes = std::numeric_limits<std::uint64_t>::max();
  } else {
    bytes = blocks * unit;
  }
  return 0;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

Directory OpenDirectory(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return descriptor < 0 ? Directory() : Directory(descriptor, path);
}

Directory OpenChildDirectory(const Directory& parent, const std::string& name) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, so a descent by single names
  // is not led elsewhere.
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int descriptor = ::openat(fd(parent.Native()), name.c_str(), kFlags);
  // Names resolve against the descriptor: its path is never needed.
  return descriptor < 0 ? Directory() : Directory(descriptor, "");
}

int MakeChildDirectory(const Directory& parent, const std::string& name, unsigned mode) {
  return result(::mkdirat(fd(parent.Native()), name.c_str(), static_cast<mode_t>(mode)));
}

int StatChild(const Directory& parent, const std::string& name, Info& info) {
  struct stat st {};
  if (::fstatat(fd(parent.Native()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  describe(st, info);
  return 0;
}

File CreateChildFile(const Directory& parent, const std::string& name, unsigned mode,
                     bool noFollow) {
  // O_EXCL with O_CREAT refuses any existing name, even a dangling link, whatever `noFollow` says,
  // so a file that opens is a new one.
  const int flags = noFollow ? O_WRONLY | O_CLOEXEC | O_NOFOLLOW : O_WRONLY | O_CLOEXEC;
  return opened(::openat(fd(parent.Native()), name.c_str(), flags | O_CREAT | O_EXCL,
                         static_cast<mode_t>(mode)));
}

int RenameChild(const Directory& parent, const std::string& from, const std::string& to) {
  return result(::renameat(fd(parent.Native()), from.c_str(), fd(parent.Native()), to.c_str()));
}

// Flags of 0, without AT_REMOVEDIR, mean that this does not remove directories the way rmdir
// would.
int RemoveChild(const Directory& parent, const std::string& name) {
  return result(::unlinkat(fd(parent.Native()), name.c_str(), 0));
}

}  // namespace sdk::platform
