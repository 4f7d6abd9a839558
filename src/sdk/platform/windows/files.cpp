#include "sdk/platform/files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "sdk/platform/windows/win32.h"

namespace sdk::platform {
namespace {

using win32::LastErrno;
using win32::Widen;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Directories of an extraction's way are held without FILE_SHARE_DELETE, so
// that none of them can be renamed, removed or swapped for a link meanwhile.
constexpr DWORD kShareButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

HANDLE handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t native(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// A handle, or INVALID_HANDLE_VALUE (-1, a closed File) with errno set.
File opened(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) LastErrno();
  return File(native(h));
}

int result(BOOL ok) { return ok ? 0 : LastErrno(); }

// Symbolic links and junctions name another file; other reparse points
// (deduplicated or cloud files) are the file itself.
bool isLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

std::string childPath(const Directory& parent, const std::string& name) {
  const std::string& base = parent.Path();
  if (base.empty()) return name;
  return IsSeparator(base.back()) ? base + name : base + "\\" + name;
}

HANDLE openForAttributes(const std::string& path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

bool isDirectory(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileInformationByHandle(h, &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Owns one directory handle of a way and keeps the way above it open.
struct WayStep {
  WayStep(HANDLE h, std::shared_ptr<const void> up) : handle(h), parent(std::move(up)) {}
  ~WayStep() { ::CloseHandle(handle); }
  WayStep(const WayStep&) = delete;
  WayStep& operator=(const WayStep&) = delete;
  HANDLE handle;
  std::shared_ptr<const void> parent;
};

Directory openDirectory(const std::string& path, DWORD flags, std::shared_ptr<const void> up) {
  HANDLE h = ::CreateFileW(Widen(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           kShareButDelete, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    LastErrno();
    return Directory();
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    LastErrno();
    ::CloseHandle(h);
    return Directory();
  }
  // As O_NOFOLLOW and O_DIRECTORY refuse them.
  const int refused = isLink(tag.FileAttributes, tag.ReparseTag)             ? ELOOP
                      : (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ENOTDIR
                                                                             : 0;
  if (refused != 0) {
    ::CloseHandle(h);
    errno = refused;
    return Directory();
  }
  auto step = std::make_shared<const WayStep>(h, std::move(up));
  return Directory(native(h), path, std::move(step));
}

}  // namespace

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

File::File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ != kNone) ::CloseHandle(handle(native_));
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

File::~File() {
  if (native_ != kNone) ::CloseHandle(handle(native_));
}

int File::Stat(Info& info) const {
  const HANDLE h = handle(native_);
  info = Info{};
  const DWORD kind = ::GetFileType(h);
  if (kind != FILE_TYPE_DISK) {
    if (kind == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return LastErrno();
    info.type = Type::Other;  // a console, a device such as NUL, a pipe
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(h, &information) == 0) return LastErrno();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
    return LastErrno();
  }
  if (isLink(information.dwFileAttributes, tag.ReparseTag)) {
    info.type = Type::Link;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.type = Type::Directory;
  } else {
    info.type = Type::Regular;
  }
  info.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return 0;
}

std::int64_t File::Read(void* out, std::size_t size) {
  const HANDLE h = handle(native_);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(h, out, want, &n, nullptr) != 0) return n;
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the end
  // Reading a directory: told as POSIX tells it.
  errno = isDirectory(h) ? EISDIR : win32::ErrnoOf(error);
  return -1;
}

bool File::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (::ReadFile(handle(native_), bytes, want, &n, &at) == 0 || n == 0) return false;
    bytes += n;
    offset += n;
    size -= n;
  }
  return true;
}

int File::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (::WriteFile(handle(native_), bytes, want, &n, nullptr) == 0) return LastErrno();
    bytes += n;
    size -= n;
  }
  return 0;
}

int File::Sync() { return result(::FlushFileBuffers(handle(native_))); }

// Windows files have access lists rather than permission bits: new files
// get the folder's, and a replaced file's are not carried over.
int File::SetPermissions(unsigned) { return 0; }

void File::TakeOwnerAndPermissions(const Info&) {}

int File::TryLock() {
  OVERLAPPED whole{};
  if (::LockFileEx(handle(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole) != 0) {
    return 0;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return errno = EWOULDBLOCK;
  return LastErrno();
}

int File::Close() { return result(::CloseHandle(handle(std::exchange(native_, kNone)))); }

Directory::Directory(Directory&& other) noexcept
    : native_(std::exchange(other.native_, kNone)),
      path_(std::move(other.path_)),
      way_(std::move(other.way_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    native_ = std::exchange(other.native_, kNone);
    path_ = std::move(other.path_);
    way_ = std::move(other.way_);
  }
  return *this;
}

// The handle belongs to `way_`, which closes it with the last holder.
Directory::~Directory() = default;

// No handle: names are used as given, relative to the working directory.
Directory Directory::Current() { return Directory(0, ""); }

int StatPath(const std::string& path, Info& info, bool followLinks) {
  // Not even opened: opening a device can have effects of its own.
  if (win32::NamesDevice(path)) {
    info = Info{};
    return 0;
  }
  const File file = opened(openForAttributes(path, followLinks));
  if (!file.IsOpen()) return errno;
  return file.Stat(info);
}

int RealPath(const std::string& path, std::string& resolved) {
  const File file = opened(openForAttributes(path, true));
  if (!file.IsOpen()) return errno;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle(file.Native()), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastErrno();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  // The answer comes as \\?\C:\... or \\?\UNC\server\share\...
  std::wstring_view view = buffer;
  if (view.starts_with(L"\\\\?\\UNC\\")) {
    resolved = "\\\\" + win32::Narrow(view.substr(8));
  } else if (view.starts_with(L"\\\\?\\")) {
    resolved = win32::Narrow(view.substr(4));
  } else {
    resolved = win32::Narrow(view);
  }
  return 0;
}

File OpenForReading(const std::string& path) {
  // Backup semantics open a directory too, so that it is told apart from a
  // file that may not be read.
  return opened(::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Opening never waits on Windows: a pipe without a free instance is
// refused at once, and the caller refuses whatever is not a disk file.
File OpenWithoutWaiting(const std::string& path) {
  if (win32::NamesDevice(path)) {
    errno = 0;
    return File();
  }
  return OpenForReading(path);
}

File OpenLockFile(const std::string& path) {
  File file = opened(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                   nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsOpen() && errno == EACCES) {
    // A directory in its place, told as POSIX tells it.
    Info info;
    if (StatPath(path, info, false) == 0 && info.type == Type::Directory)
      errno = EISDIR;
    else
      errno = EACCES;
  }
  return file;
}

int MakeDirectory(const std::string& path, unsigned) {
  return result(::CreateDirectoryW(Widen(path).c_str(), nullptr));
}

int RenamePath(const std::string& from, const std::string& to) {
  return result(::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), kReplace));
}

int RemovePath(const std::string& path) { return result(::DeleteFileW(Widen(path).c_str())); }

// MOVEFILE_WRITE_THROUGH returned only once the rename was on the disk.
void SyncDirectory(const std::string&) {}

int FreeSpace(const std::string& path, std::uint64_t& bytes) {
  ULARGE_INTEGER available{};
  if (::GetDiskFreeSpaceExW(Widen(path).c_str(), &available, nullptr, nullptr) == 0) {
    return LastErrno();
  }
  bytes = available.QuadPart;
  return 0;
}

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

Directory OpenDirectory(const std::string& path) { return openDirectory(path, 0, nullptr); }

Directory OpenChildDirectory(const Directory& parent, const std::string& name) {
  return openDirectory(childPath(parent, name), FILE_FLAG_OPEN_REPARSE_POINT, parent.Way());
}

int MakeChildDirectory(const Directory& parent, const std::string& name, unsigned) {
  return result(::CreateDirectoryW(Widen(childPath(parent, name)).c_str(), nullptr));
}

int StatChild(const Directory& parent, const std::string& name, Info& info) {
  return StatPath(childPath(parent, name), info, false);
}

File CreateChildFile(const Directory& parent, const std::string& name, unsigned, bool noFollow) {
  // Shared for deletion, so that the clean-up on Ctrl-C can remove it
  // while it is still open.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return opened(::CreateFileW(Widen(childPath(parent, name)).c_str(), GENERIC_WRITE, kShareAll,
                              nullptr, CREATE_NEW, flags, nullptr));
}

int RenameChild(const Directory& parent, const std::string& from, const std::string& to) {
  return RenamePath(childPath(parent, from), childPath(parent, to));
}

int RemoveChild(const Directory& parent, const std::string& name) {
  return RemovePath(childPath(parent, name));
}

}  // namespace sdk::platform
