#pragma once
// File system helpers shared by the configuration stores and the downloads:
// existence test, whole-file reads, directory creation and atomic writes.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sdk/error.h"
#include "sdk/platform/files.h"

namespace sdk::files {

/// True when the file system reports information about `path` (file or
/// directory); false on every failure, missing or not examinable alike.
bool FileExists(const std::string& path);

/// The size of the regular file at `path`, which can be opened for reading:
/// a file the user names, read later while it is sent. Anything else (a
/// directory, a FIFO, a device such as /dev/zero, a socket) is refused at
/// once with "read PATH: not a regular file", before a FIFO could wait for a
/// writer or a device hand out endless data.
Result<std::uint64_t> RegularFileSize(const std::string& path);

/// Opens `path` for reading if it is a regular file: never waits (should it
/// have turned into a FIFO) and never takes a terminal. The open file, or a
/// closed one for anything else or a failed open (errno tells; 0 when not
/// regular). `info`, when given, receives what the opened file's
/// examination said.
platform::File OpenRegular(const std::string& path, platform::Info* info = nullptr);

/// Reads a whole file. A missing file gives Error::Kind::NotExist, denied
/// access Error::Kind::PermissionDenied.
Result<std::string> ReadFile(const std::string& path);

/// Reads a whole regular file of at most `maxBytes` bytes. Anything else is
/// refused with "read PATH: not a regular file" without waiting (a FIFO is
/// never waited on), a longer file with "read PATH: larger than N bytes";
/// other failures as ReadFile's.
Result<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes);

/// Creates `path` with every missing ancestor; new directories get `mode`
/// (the process umask applies). An existing directory is success.
Status MkdirAll(const std::string& path, unsigned mode);

/// Writes `bytes` to `path` so that readers see either the old content or the
/// new one, never a part: a temporary file beside the target is written,
/// flushed to disk and renamed over it. A new file gets `mode` (umask
/// applies); a replaced file keeps its permission bits. A symbolic link as
/// target is followed, so the file it names is replaced and the link stays.
Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode);

/// An exclusive advisory lock on a lock file, held until the object goes:
/// processes that take the same lock file before changing a file take turns.
/// The lock file stays in place (removing it would let two processes hold
/// locks on two different files of the same name).
class FileLock {
 public:
  /// Takes the lock on `path`, created (0600, umask applies) when missing,
  /// trying every few milliseconds for at most `timeout`. A lock that cannot
  /// be had in time, or a lock file that cannot be opened (a read-only
  /// folder, something other than a regular file in its place), is an error.
  static Result<FileLock> Acquire(const std::string& path, std::chrono::milliseconds timeout);

  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;  // closing the file releases the lock

 private:
  explicit FileLock(platform::File file) : file_(std::move(file)) {}
  platform::File file_;
};

/// What an atomic write does with a symbolic link in the target's place.
enum class Links {
  Follow,   // replace the file the link names; the link stays (configuration files)
  Replace,  // replace the link itself, never writing through it (downloads)
};

/// Marks a temporary file of a writer of its own (the archive extraction)
/// for the clean-up that AtomicFile's temporaries get: should SIGINT, SIGTERM
/// or SIGHUP (on Windows Ctrl-C, Ctrl-Break or a closed console) end the
/// process while the mark is held, the file is removed and the process ends
/// as it would have. `directory` is an open directory (or
/// platform::Directory::Current()) that stays open while the mark is held,
/// `name` a path relative to it. Best effort: with more than 16 marks at once the extra
/// ones are not cleaned up.
class SignalCleanup {
 public:
  SignalCleanup() = default;
  SignalCleanup(const platform::Directory& directory, const std::string& name);
  SignalCleanup(SignalCleanup&& other) noexcept;
  SignalCleanup& operator=(SignalCleanup&& other) noexcept;
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
  ~SignalCleanup() { Forget(); }

  /// Drops the mark, once the file is renamed into place or removed.
  void Forget();

 private:
  int slot_ = -1;
};

/// Creates the new file `name` under `directory` for writing (it must not
/// exist yet; `noFollow` also refuses a link in its place) with `mode`, and
/// marks it for the signal clean-up. The mark is taken before the file
/// exists, so no moment passes in which a signal could leave the file
/// behind; when the create fails the mark is dropped, and a closed file is
/// returned with errno set.
platform::File CreateMarked(const platform::Directory& directory, const std::string& name,
                            unsigned mode, bool noFollow, SignalCleanup& mark);

/// The streaming form of WriteFileAtomically, for content that arrives in
/// pieces: nothing appears under the target until Commit succeeds, and an
/// object destroyed without Commit removes its temporary file. A process
/// ended by SIGINT, SIGTERM or SIGHUP removes the temporary files of its
/// unfinished writes too, and then ends by that signal as it would have;
/// a signal that the program handles or ignores itself is left to it.
///
///   auto file = AtomicFile::Create(path, 0644);
///   if (!file) return file.error();
///   while (...) if (auto err = file->Write(chunk)) return err;
///   return file->Commit();
class AtomicFile {
 public:
  static Result<AtomicFile> Create(const std::string& path, unsigned mode,
                                   Links links = Links::Follow);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  Status Write(std::string_view bytes);
  /// Flushes the data to disk and renames the temporary file over the target.
  /// After a failure the temporary file is gone and the target untouched.
  Status Commit();
  /// Drops the temporary file; the target stays as it was. Safe to repeat.
  void Abort();

  /// Where the data goes until Commit (for diagnostics and tests).
  const std::string& TempPath() const { return tempPath_; }
  /// The file that Commit replaces (a followed link already resolved).
  const std::string& TargetPath() const { return targetPath_; }

 private:
  AtomicFile(std::string targetPath, std::string tempPath, platform::File file,
             SignalCleanup cleanup);

  std::string targetPath_;
  std::string tempPath_;
  platform::File file_;
  SignalCleanup cleanup_;  // tempPath_, for the signal clean-up
};

}  // namespace sdk::files
