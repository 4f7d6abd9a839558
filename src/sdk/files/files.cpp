/*
 * Reads whole files into memory, takes lock files and replaces files so that readers see either
 * the old content or the new. The readers share one loop that grows a text up to a bound; where
 * only regular files will do, the type is checked on the opened handle. A replacement goes Create,
 * Write, Commit: the bytes go to a temporary file beside the target, which is renamed over it at
 * the end. Until then a cleanup mark covers the temporary name, and Abort removes what was not
 * committed. System failures come back as an Error built from errno.
 */
#include "sdk/files/files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "sdk/platform/interrupt.h"

namespace sdk::files {
namespace {

namespace platform = sdk::platform;

// "op path: reason", with the kind callers need to branch on.
Error errnoError(const char* op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  // The system's text starts with a capital; lowered, it reads on after the path, as in "open
  // a.json: no such file or directory".
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  Error::Kind kind = Error::Kind::Generic;
  if (err == ENOENT) kind = Error::Kind::NotExist;
  if (err == EACCES || err == EPERM) kind = Error::Kind::PermissionDenied;
  return Error(std::string(op) + " " + path + ": " + reason, kind);
}

std::string::size_type lastSeparator(const std::string& path) {
  // Counts down with an unsigned index: the test comes before the decrement, so index 0 is still
  // looked at and an empty path skips the loop.
  for (auto i = path.size(); i-- > 0;) {
    if (platform::IsSeparator(path[i])) return i;
  }
  return std::string::npos;
}

std::string dirOf(const std::string& path) {
  auto slash = lastSeparator(path);
  // "config.json" gives ".", "/config.json" gives "/" and "a/b/config.json" gives "a/b".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replacing a symbolic link with a regular file would break setups that keep
// the configuration elsewhere; write to the file the link names instead.
std::string resolveTarget(const std::string& path) {
  platform::Info info;
  // A path that cannot be examined, a missing file included, is returned unchanged, so a first
  // write creates it under the name given.
  if (platform::StatPath(path, info, false) != 0 || info.type != platform::Type::Link) return path;
  std::string resolved;
  if (platform::RealPath(path, resolved) != 0)
    return path;  // dangling link: replace the link itself
  return resolved;
}

std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter tells apart calls within one clock tick, the process id tells apart processes.
  // Names can still collide, which is why AtomicFile::Create tries again on EEXIST.
  unsigned long long mix =
      static_cast<unsigned long long>(now) ^
      (static_cast<unsigned long long>(platform::ProcessId()) << 32) ^
      (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Twelve digits of four bits each use the low 48 bits of `mix`, lowest digit first.
  for (int i = 0; i < 12; ++i) {
    out += digits[mix & 0xF];
    mix >>= 4;
  }
  return out;
}

}  // namespace

bool FileExists(const std::string& path) {
  platform::Info info;
  // Follows links, so a dangling link counts as absent, as does a path that cannot be examined for
  // some other reason.
  return platform::StatPath(path, info, true) == 0;
}

Result<std::uint64_t> RegularFileSize(const std::string& path) {
  const auto notRegular = [&path] { return Error("read " + path + ": not a regular file"); };
  // Devices are not even opened (opening one can have effects of its own).
  platform::Info info;
  if (platform::StatPath(path, info, true) == 0 && info.type != platform::Type::Regular) {
    return notRegular();
  }
  // Should the path turn into a FIFO meanwhile, the open still returns at once.
  const auto file = OpenRegular(path, &info);
  // An errno of 0 is how OpenRegular says that the open worked but the file was not a regular one.
  if (!file.IsOpen()) return errno != 0 ? errnoError("open", path, errno) : notRegular();
  // OpenRegular has overwritten `info` from the open handle, so the size is that of the file
  // opened, not of the one first examined by path.
  return info.size;
}

platform::File OpenRegular(const std::string& path, platform::Info* info) {
  platform::File file = platform::OpenWithoutWaiting(path);
  if (!file.IsOpen()) return file;
  platform::Info st;
  // Asked of the handle rather than the path, so the answer holds even if the path is replaced
  // meanwhile.
  if (file.Stat(st) != 0 || st.type != platform::Type::Regular) {
    file = platform::File();
    // Cleared last, so that nothing done while dropping the file leaves a value here; callers take
    // 0 for "not a regular file".
    errno = 0;
    return file;
  }
  if (info != nullptr) *info = st;
  return file;
}

namespace {

// Reads `file` to its end into a text that starts with `room` bytes, then
// closes it. At most one byte past `maxBytes` is ever held: enough to tell
// that the bound was passed.
Result<std::string> readToEnd(platform::File file, const std::string& path, std::size_t room,
                              std::uint64_t maxBytes) {
  std::string content(room, '\0');
  std::size_t size = 0;
  for (;;) {
    // `size` counts the bytes filled, content.size() the room. With a bound of 10000 and a full
    // room of 101, the room grows to 4096, 8192, then 10001; once those are full, the size is past
    // the bound and the loop ends.
    if (size == content.size()) {
      if (size > maxBytes) break;
      content.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(maxBytes + 1, std::max<std::uint64_t>(2 * size, 4096))));
    }
    const std::int64_t n = file.Read(content.data() + size, content.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before Close, which may change errno.
      int err = errno;
      file.Close();
      return errnoError("read", path, err);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  file.Close();
  // Cuts off the zero bytes of room that no read filled.
  content.resize(size);
  return content;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  platform::File file = platform::OpenForReading(path);
  if (!file.IsOpen()) return errnoError("open", path, errno);
  // Straight into the text, with room for the whole file and a byte more:
  // a file as big as it says takes one read and the read that finds its end,
  // with no copy through a buffer.
  std::size_t room = 4096;
  platform::Info info;
  if (file.Stat(info) == 0 && info.type == platform::Type::Regular && info.size > 0) {
    room = static_cast<std::size_t>(info.size) + 1;
  }
  // One below the maximum, as readToEnd adds one to the bound and would otherwise wrap round to 0.
  return readToEnd(std::move(file), path, room, std::numeric_limits<std::uint64_t>::max() - 1);
}

Result<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes) {
  platform::Info info;
  platform::File file = OpenRegular(path, &info);
  if (!file.IsOpen()) {
    if (errno != 0) return errnoError("open", path, errno);
    return Error("read " + path + ": not a regular file");
  }
  const auto tooLarge = [&] {
    return Error("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
  };
  // Refused before any room of that size is allocated.
  if (info.size > maxBytes) {
    file.Close();
    return tooLarge();
  }
  // The file may grow while it is read.
  auto content =
      readToEnd(std::move(file), path, static_cast<std::size_t>(info.size) + 1, maxBytes);
  // readToEnd stops at maxBytes + 1 bytes, so a longer text here means that the file grew past the
  // bound after its size was taken.
  if (content && content->size() > maxBytes) return tooLarge();
  return content;
}

Status MkdirAll(const std::string& path, unsigned mode) {
  platform::Info info;
  if (platform::StatPath(path, info, true) == 0) {
    if (info.type == platform::Type::Directory) return std::nullopt;
    return errnoError("mkdir", path, ENOTDIR);
  }
  // Make the parent first, skipping trailing separators.
  std::string trimmed = path;
  while (trimmed.size() > 1 && platform::IsSeparator(trimmed.back())) trimmed.pop_back();
  auto slash = lastSeparator(trimmed);
  // A separator at index 0 is the root, which needs no making. For "a/b/", trimmed to "a/b", the
  // call for "a" comes first; `mode` goes to each directory made, while existing ones are left as
  // they are.
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MkdirAll(trimmed.substr(0, slash), mode)) return err;
  }
  if (int err = platform::MakeDirectory(trimmed, mode); err != 0) {
    // Someone else may have made it in the meantime.
    if (platform::StatPath(trimmed, info, true) == 0 && info.type == platform::Type::Directory) {
      return std::nullopt;
    }
    return errnoError("mkdir", trimmed, err);
  }
  return std::nullopt;
}

Result<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  // Never waits on a FIFO and never follows a link planted in its place.
  platform::File file = platform::OpenLockFile(path);
  if (!file.IsOpen()) return errnoError("open", path, errno);
  platform::Info info;
  if (file.Stat(info) != 0 || info.type != platform::Type::Regular) {
    file.Close();
    return Error("lock " + path + ": not a regular file");
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tried before the deadline is looked at, so a timeout of zero still makes one attempt. Only a
    // lock held elsewhere is waited for; other failures but EINTR end the wait at once.
    const int err = file.TryLock();
    if (err == 0) return FileLock(std::move(file));
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      file.Close();
      return err == EWOULDBLOCK ? Error("lock " + path + ": held by another process")
                                : errnoError("lock", path, err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

AtomicFile::AtomicFile(std::string targetPath, std::string tempPath, platform::File file,
                       SignalCleanup cleanup)
    : targetPath_(std::move(targetPath)),
      tempPath_(std::move(tempPath)),
      file_(std::move(file)),
      cleanup_(std::move(cleanup)) {}

SignalCleanup::SignalCleanup(const platform::Directory& directory, const std::string& name)
    : slot_(platform::MarkForCleanup(directory, name)) {}

SignalCleanup::SignalCleanup(SignalCleanup&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
  if (this != &other) {
    Forget();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

// The slot is set to -1 as it is handed back, so a second Forget does not release the same slot
// again.
void SignalCleanup::Forget() { platform::UnmarkForCleanup(std::exchange(slot_, -1)); }

platform::File CreateMarked(const platform::Directory& directory, const std::string& name,
                            unsigned mode, bool noFollow, SignalCleanup& mark) {
  // Marked before the file exists, so that no interruption falls between its creation and its
  // mark.
  mark = SignalCleanup(directory, name);
  platform::File file = platform::CreateChildFile(directory, name, mode, noFollow);
  if (!file.IsOpen()) {
    const int err = errno;
    // Nothing was created, and after EEXIST the name belongs to someone else's file, which the
    // mark must not cover. errno is put back because callers branch on it.
    mark.Forget();
    errno = err;
  }
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : targetPath_(std::move(other.targetPath_)),
      tempPath_(std::move(other.tempPath_)),
      file_(std::move(other.file_)),
      cleanup_(std::move(other.cleanup_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // Discards this object's own unfinished temporary file first; overwriting its path would leave
    // it behind.
    Abort();
    targetPath_ = std::move(other.targetPath_);
    tempPath_ = std::move(other.tempPath_);
    file_ = std::move(other.file_);
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { Abort(); }

Result<AtomicFile> AtomicFile::Create(const std::string& path, unsigned mode, Links links) {
  // Resolved before the directory is taken, so the temporary file lies beside the real file: a
  // rename cannot cross file systems.
  std::string target = links == Links::Follow ? resolveTarget(path) : path;
  std::string dir = dirOf(target);
  // For "/etc/app.json" this is "/etc/.app.json.tmp-"; the root is handled apart to avoid a
  // doubled slash.
  std::string prefix = (dir == "/" ? "/" : dir + "/") + "." + baseOf(target) + ".tmp-";

  platform::File file;
  std::string temp;
  SignalCleanup cleanup;
  const platform::Directory here = platform::Directory::Current();
  for (int attempt = 0; attempt < 100 && !file.IsOpen(); ++attempt) {
    temp = prefix + uniqueSuffix();
    file = CreateMarked(here, temp, mode, false, cleanup);
    // Only a taken name is worth another suffix; other failures would just repeat.
    if (!file.IsOpen() && errno != EEXIST) return errnoError("open", target, errno);
  }
  if (!file.IsOpen()) return errnoError("open", target, EEXIST);

  // A replaced file keeps its permission bits and, where we may set it, its
  // owner, as an in-place write would. A link that is replaced passes on
  // nothing of the file it names.
  platform::Info info;
  const int examined = platform::StatPath(target, info, links == Links::Follow);
  if (examined == 0 && info.type == platform::Type::Regular) file.TakeOwnerAndPermissions(info);
  return AtomicFile(std::move(target), std::move(temp), std::move(file), std::move(cleanup));
}

Status AtomicFile::Write(std::string_view bytes) {
  if (!file_.IsOpen()) return Error("write " + targetPath_ + ": file already closed");
  if (int err = file_.Write(bytes.data(), bytes.size()); err != 0) {
    // After a failed write the object is closed, so a later Write or Commit reports an error
    // instead of putting a partial file in place.
    Abort();
    return errnoError("write", targetPath_, err);
  }
  return std::nullopt;
}

Status AtomicFile::Commit() {
  if (!file_.IsOpen()) return Error("write " + targetPath_ + ": file already closed");
  // The content must reach the disk before the rename does, or a crash could leave the target's
  // name on an incomplete file.
  if (int err = file_.Sync(); err != 0) {
    Abort();
    return errnoError("sync", targetPath_, err);
  }
  if (int err = file_.Close(); err != 0) {
    // Abort does nothing once the file is closed, so from here on the temporary file and its mark
    // are dealt with directly.
    platform::RemovePath(tempPath_);
    cleanup_.Forget();
    return errnoError("close", targetPath_, err);
  }
  if (int err = platform::RenamePath(tempPath_, targetPath_); err != 0) {
    platform::RemovePath(tempPath_);
    cleanup_.Forget();
    return errnoError("rename", targetPath_, err);
  }
  cleanup_.Forget();
  // Makes the rename itself last through a crash. Its outcome does not alter the result, as the
  // new content is already in place.
  platform::SyncDirectory(dirOf(targetPath_));
  return std::nullopt;
}

void AtomicFile::Abort() {
  if (!file_.IsOpen()) return;
  file_.Close();
  // Removed before the mark is forgotten, so an interruption in between still finds the name
  // marked.
  platform::RemovePath(tempPath_);
  cleanup_.Forget();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  auto file = AtomicFile::Create(path, mode);
  if (!file) return file.error();
  // Returning early is enough: the destructor of `file` aborts whatever was not committed.
  if (auto err = file->Write(bytes)) return err;
  return file->Commit();
}

}  // namespace sdk::files
