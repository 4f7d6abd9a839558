#include "sdk/files/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>

namespace sdk::files {
namespace {

// "op path: reason", with the kind callers need to branch on.
Error errnoError(const char* op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  Error::Kind kind = Error::Kind::Generic;
  if (err == ENOENT) kind = Error::Kind::NotExist;
  if (err == EACCES || err == EPERM) kind = Error::Kind::PermissionDenied;
  return Error(std::string(op) + " " + path + ": " + reason, kind);
}

std::string dirOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replacing a symbolic link with a regular file would break setups that keep
// the configuration elsewhere; write to the file the link names instead.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // dangling link: replace the link itself
  std::string resolved = real;
  std::free(real);
  return resolved;
}

std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  unsigned long long mix =
      static_cast<unsigned long long>(now) ^ (static_cast<unsigned long long>(::getpid()) << 32) ^
      (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 12; ++i) {
    out += digits[mix & 0xF];
    mix >>= 4;
  }
  return out;
}

// Temporary files of unfinished atomic writes, where a signal handler can
// find them: a download cut short by Ctrl-C must not leave its first part
// behind under a hidden name. Fixed storage, since the handler may only
// read memory that is already there.
constexpr int kPendingSlots = 16;

// All zero until used, so the table stays in untouched memory: a program
// start that never writes a file pays nothing for it.
struct PendingSlot {
  std::atomic<int> state{};  // kFree, kBusy (being filled), kReady
  int directory;             // what `path` is relative to, set with it
  char path[PATH_MAX];
};
constexpr int kFree = 0, kBusy = 1, kReady = 2;
constinit PendingSlot pendingSlots[kPendingSlots]{};

extern "C" void removePendingAndRaise(int signal) {
  for (auto& slot : pendingSlots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) {
      ::unlinkat(slot.directory, slot.path, 0);
    }
  }
  // The disposition was reset on entry; once this handler returns, the
  // signal raised here ends the process the way it would have ended.
  ::raise(signal);
}

// Looked at for every new file rather than once, so that the cleanup
// follows the program's own changes of mind about a signal.
void installCleanupHandlers() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0) continue;
    // A handler of the program's own, or an ignored signal, stays as it is.
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removePendingAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

// Best effort: with more unfinished writes at once than slots, the extra
// ones are not cleaned up by a signal (their objects still clean up).
int rememberPending(int directory, const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  installCleanupHandlers();
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    if (pendingSlots[i].state.compare_exchange_strong(expected, kBusy)) {
      pendingSlots[i].directory = directory;
      std::memcpy(pendingSlots[i].path, path.c_str(), path.size() + 1);
      pendingSlots[i].state.store(kReady, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void forgetPending(int& slot) {
  if (slot >= 0) pendingSlots[slot].state.store(kFree, std::memory_order_release);
  slot = -1;
}

void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);  // best effort: the rename itself already happened
  ::close(fd);
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::uint64_t> RegularFileSize(const std::string& path) {
  const auto notRegular = [&path] { return Error("read " + path + ": not a regular file"); };
  // Devices are not even opened (opening one can have effects of its own).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular();
  // Should the path turn into a FIFO meanwhile, the open still returns at once.
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return errno != 0 ? errnoError("open", path, errno) : notRegular();
  ::close(fd);
  return static_cast<std::uint64_t>(st.st_size);
}

int OpenRegularFile(const std::string& path, struct stat* info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = 0;
    return -1;
  }
  if (info != nullptr) *info = st;
  return fd;
}

namespace {

// Reads `fd` to its end into a text that starts with `room` bytes, then
// closes it. At most one byte past `maxBytes` is ever held: enough to tell
// that the bound was passed.
Result<std::string> readToEnd(int fd, const std::string& path, std::size_t room,
                              std::uint64_t maxBytes) {
  std::string content(room, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      if (size > maxBytes) break;
      content.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(maxBytes + 1, std::max<std::uint64_t>(2 * size, 4096))));
    }
    ssize_t n = ::read(fd, content.data() + size, content.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errnoError("read", path, err);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(size);
  return content;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", path, errno);
  // Straight into the text, with room for the whole file and a byte more:
  // a file as big as it says takes one read and the read that finds its end,
  // with no copy through a buffer.
  std::size_t room = 4096;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    room = static_cast<std::size_t>(st.st_size) + 1;
  }
  return readToEnd(fd, path, room, std::numeric_limits<std::uint64_t>::max() - 1);
}

Result<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes) {
  struct stat st {};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) {
    if (errno != 0) return errnoError("open", path, errno);
    return Error("read " + path + ": not a regular file");
  }
  const auto tooLarge = [&] {
    return Error("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge();
  }
  // The file may grow while it is read.
  auto content = readToEnd(fd, path, static_cast<std::size_t>(st.st_size) + 1, maxBytes);
  if (content && content->size() > maxBytes) return tooLarge();
  return content;
}

Status MkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return errnoError("mkdir", path, ENOTDIR);
  }
  // Make the parent first, skipping trailing separators.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MkdirAll(trimmed.substr(0, slash), mode)) return err;
  }
  if (::mkdir(trimmed.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Someone else may have made it in the meantime.
    if (::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return errnoError("mkdir", trimmed, err);
  }
  return std::nullopt;
}

Result<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  // Never waits on a FIFO and never follows a link planted in its place.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return errnoError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error("lock " + path + ": not a regular file");
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return err == EWOULDBLOCK ? Error("lock " + path + ": held by another process")
                                : errnoError("lock", path, err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the descriptor releases the lock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

AtomicFile::AtomicFile(std::string targetPath, std::string tempPath, int fd, SignalCleanup cleanup)
    : targetPath_(std::move(targetPath)),
      tempPath_(std::move(tempPath)),
      fd_(fd),
      cleanup_(std::move(cleanup)) {}

SignalCleanup::SignalCleanup(int directory, const std::string& name)
    : slot_(rememberPending(directory, name)) {}

SignalCleanup::SignalCleanup(SignalCleanup&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
  if (this != &other) {
    Forget();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void SignalCleanup::Forget() { forgetPending(slot_); }

int CreateMarked(int directory, const std::string& name, int flags, unsigned mode,
                 SignalCleanup& mark) {
  mark = SignalCleanup(directory, name);
  const int fd =
      ::openat(directory, name.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  if (fd < 0) {
    const int err = errno;
    mark.Forget();
    errno = err;
  }
  return fd;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : targetPath_(std::move(other.targetPath_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(std::exchange(other.fd_, -1)),
      cleanup_(std::move(other.cleanup_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Abort();
    targetPath_ = std::move(other.targetPath_);
    tempPath_ = std::move(other.tempPath_);
    fd_ = std::exchange(other.fd_, -1);
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { Abort(); }

Result<AtomicFile> AtomicFile::Create(const std::string& path, unsigned mode, Links links) {
  std::string target = links == Links::Follow ? resolveTarget(path) : path;
  std::string dir = dirOf(target);
  std::string prefix = (dir == "/" ? "/" : dir + "/") + "." + baseOf(target) + ".tmp-";

  int fd = -1;
  std::string temp;
  SignalCleanup cleanup;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = prefix + uniqueSuffix();
    fd = CreateMarked(AT_FDCWD, temp, O_WRONLY | O_CLOEXEC, mode, cleanup);
    if (fd < 0 && errno != EEXIST) return errnoError("open", target, errno);
  }
  if (fd < 0) return errnoError("open", target, EEXIST);

  // A replaced file keeps its permission bits and, where we may set it, its
  // owner, as an in-place write would. A link that is replaced passes on
  // nothing of the file it names.
  struct stat st {};
  const int examined =
      links == Links::Follow ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st);
  if (examined == 0 && S_ISREG(st.st_mode)) {
    (void)::fchown(fd, st.st_uid, st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  return AtomicFile(std::move(target), std::move(temp), fd, std::move(cleanup));
}

Status AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Error("write " + targetPath_ + ": file already closed");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      Abort();
      return errnoError("write", targetPath_, err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

Status AtomicFile::Commit() {
  if (fd_ < 0) return Error("write " + targetPath_ + ": file already closed");
  if (::fsync(fd_) != 0) {
    int err = errno;
    Abort();
    return errnoError("sync", targetPath_, err);
  }
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tempPath_.c_str());
    cleanup_.Forget();
    return errnoError("close", targetPath_, err);
  }
  if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
    int err = errno;
    ::unlink(tempPath_.c_str());
    cleanup_.Forget();
    return errnoError("rename", targetPath_, err);
  }
  cleanup_.Forget();
  syncDirectory(dirOf(targetPath_));
  return std::nullopt;
}

void AtomicFile::Abort() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(tempPath_.c_str());
  cleanup_.Forget();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  auto file = AtomicFile::Create(path, mode);
  if (!file) return file.error();
  if (auto err = file->Write(bytes)) return err;
  return file->Commit();
}

}  // namespace sdk::files
