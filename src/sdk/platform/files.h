#pragma once
// The file system as the writers and the archive reader need it, where the
// systems differ: opening and locking files, directories opened one step at
// a time, renames that replace, free space. Failures are told as errno
// values (0 for success), which the callers turn into their messages; paths
// are UTF-8 on every system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace sdk::platform {

/// What a path names. `Link` only when links are not followed.
enum class Type { Directory, Regular, Link, Other };

struct Info {
  Type type = Type::Other;
  std::uint64_t size = 0;
  unsigned permissions = 0;  // the 07777 bits; 0 where the system has none
  unsigned owner = 0;        // user and group, where the system has them
  unsigned group = 0;
};

/// The characters that separate path steps: "/" and, on Windows, "\" too.
bool IsSeparator(char c);

/// An open file, closed when the object goes.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return native_ != kNone; }
  /// Examines the open file: 0, or an errno value.
  int Stat(Info& info) const;
  /// Reads at most `size` bytes where the last read ended: how many, 0 at
  /// the end, -1 with errno set.
  std::int64_t Read(void* out, std::size_t size);
  /// Reads exactly `size` bytes at `offset`; false on a short read or an
  /// error. Where the next Read starts is then unspecified (Windows moves it).
  bool ReadAt(std::uint64_t offset, void* out, std::size_t size) const;
  /// Writes all of `data`: 0, or an errno value.
  int Write(const void* data, std::size_t size);
  /// Flushes the data to the disk: 0, or an errno value.
  int Sync();
  /// Gives the file these permission bits: 0, or an errno value (always 0
  /// where files have none).
  int SetPermissions(unsigned permissions);
  /// Gives the file the owner and permission bits of `like`, as far as
  /// allowed (best effort).
  void TakeOwnerAndPermissions(const Info& like);
  /// An exclusive lock without waiting: 0, EWOULDBLOCK when another holds
  /// it, or another errno value. Closing the file releases it.
  int TryLock();
  /// Closes now, so that a failing close is seen: 0, or an errno value.
  int Close();

  /// The system's own handle (a descriptor, or a HANDLE), for the platform
  /// implementation only.
  std::intptr_t Native() const { return native_; }
  explicit File(std::intptr_t native) : native_(native) {}

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
};

/// An open directory that names are resolved against, closed when the
/// object goes. While it is open its way cannot be swapped for another
/// (on Windows, where renames are refused then) or it does not matter (on
/// POSIX, where names resolve against the open directory itself).
class Directory {
 public:
  Directory() = default;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  /// The working directory: names are then paths as given.
  static Directory Current();

  bool IsOpen() const { return native_ != kNone; }
  /// Where it is, as it was opened (empty for the working directory).
  const std::string& Path() const { return path_; }

  std::intptr_t Native() const { return native_; }
  Directory(std::intptr_t native, std::string path, std::shared_ptr<const void> way = nullptr)
      : native_(native), path_(std::move(path)), way_(std::move(way)) {}
  const std::shared_ptr<const void>& Way() const { return way_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
  std::string path_;
  // What stays open as long as this directory: on Windows the handles of
  // its whole way, which own `native_` too; nothing on POSIX.
  std::shared_ptr<const void> way_;
};

/// Examines `path`, following a link when `followLinks`: 0, or an errno
/// value. A Windows device name is Type::Other without being opened.
int StatPath(const std::string& path, Info& info, bool followLinks);
/// The absolute path with every link resolved: 0, or an errno value.
int RealPath(const std::string& path, std::string& resolved);
/// Opens a file to read it whole: not open on failure, with errno set.
File OpenForReading(const std::string& path);
/// Opens a file to read without ever waiting (a FIFO, a pipe) and without
/// taking a terminal; whatever it is, the caller examines it. A device that
/// is better not opened at all (Windows' COM1, CON) is not: closed, errno 0.
File OpenWithoutWaiting(const std::string& path);
/// Opens `path` to lock it, created (0600) when missing, never through a
/// link in its place and never waiting.
File OpenLockFile(const std::string& path);
/// Creates one directory with `mode` (the umask applies): 0, or an errno value.
int MakeDirectory(const std::string& path, unsigned mode);
/// Renames `from` over `to`, replacing it: 0, or an errno value.
int RenamePath(const std::string& from, const std::string& to);
/// Removes a file: 0, or an errno value.
int RemovePath(const std::string& path);
/// Makes a finished rename in `directory` durable (best effort).
void SyncDirectory(const std::string& directory);
/// The bytes free to an ordinary user where `path` is: 0, or an errno value.
int FreeSpace(const std::string& path, std::uint64_t& bytes);
/// This process's number, to tell temporaries of processes apart.
unsigned long ProcessId();

/// Opens the directory `path` as named (a link is followed): not open on
/// failure, with errno set.
Directory OpenDirectory(const std::string& path);
/// Opens the directory `name` in `parent`, never through a link: not open
/// on failure, with errno set. Where the way could be swapped while a name
/// is resolved along it (Windows), the new directory holds its way open.
Directory OpenChildDirectory(const Directory& parent, const std::string& name);
/// Creates the directory `name` in `parent` with `mode`: 0, or an errno value.
int MakeChildDirectory(const Directory& parent, const std::string& name, unsigned mode);
/// Examines `name` in `parent` without following a link: 0, or an errno value.
int StatChild(const Directory& parent, const std::string& name, Info& info);
/// Creates the new file `name` in `parent` for writing (it must not exist
/// yet) with `mode` (the umask applies); `noFollow` also refuses a link in
/// its place. Not open on failure, with errno set.
File CreateChildFile(const Directory& parent, const std::string& name, unsigned mode,
                     bool noFollow);
/// Renames `from` over `to`, both in `parent`: 0, or an errno value.
int RenameChild(const Directory& parent, const std::string& from, const std::string& to);
/// Removes the file `name` in `parent`: 0, or an errno value.
int RemoveChild(const Directory& parent, const std::string& name);

}  // namespace sdk::platform
