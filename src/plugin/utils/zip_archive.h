#pragma once
// Unpacking a ZIP archive into a directory. This is the only code that reads
// ZIP archives; it knows nothing of the program around it but the file
// helpers (no translation, no terminal), so it reports a kind and the entry
// concerned and leaves the wording to Unzip (unzip.h).

#include <string>

namespace plugin::utils {

struct ExtractResult {
  enum class Kind {
    Ok,
    CannotOpen,    // the archive is missing, unreadable or not a ZIP archive
    Inconsistent,  // entries share bytes, or an entry's two records disagree
    NoRoom,        // the entries add up to more than the target's free space
    Refused,       // an entry that is absolute, leaves the target or is a link,
                   // a directory entry with data, or a symbolic link below
                   // the target in an entry's way; on Windows also a name
                   // that system cannot hold (a device name such as NUL, a
                   // step ending in a dot or a space, a colon or one of
                   // <>"|?*, a control character) or two entries whose
                   // paths differ only in case
    NameTooLong,   // a file entry whose name is 150 bytes or more
    Failed,        // an entry could not be read, or a directory or file written
  };

  Kind kind = Kind::Ok;
  std::string entry;   // the entry concerned, when there is one
  std::string detail;  // what went wrong, in plain English, for diagnostics

  bool ok() const { return kind == Kind::Ok; }
};

/// Unpacks every entry of `zipFilename` under `destPath`, in the order of the
/// archive's directory, and stops at the first failure (entries already
/// unpacked stay). Stored and deflated entries, ZIP64 included; memory use
/// does not grow with the archive or its number of entries, except for 16
/// bytes per entry when the entries' local headers are out of order.
///
/// Before anything is written the whole archive is checked: an archive whose
/// entries share bytes (one stretch of data unpacked many times over), whose
/// local headers disagree with the directory on an entry's name or sizes,
/// that holds an entry refused below (a link, a directory with data, a name
/// that is absolute or leaves the target), or whose entries add up to more
/// than the free space where they go, is not unpacked at all.
///
/// Directories are created with mode 0755 (existing ones are fine). A file is
/// written under a temporary name beside its destination and renamed over it
/// only once its data and checksum came through whole, so a damaged archive
/// never replaces a good file. An existing file keeps its permissions; a new
/// one gets the recorded permission bits without set-user-id, set-group-id and
/// sticky. Entries that are absolute, hold a backslash or a drive letter,
/// climb out of `destPath`, or are symbolic links are refused, as are
/// directory entries that carry data (a deflated one may hold the two bytes
/// of an empty stream), and so is an
/// entry whose way leads through a symbolic link below `destPath` (the
/// target itself may be one; on Windows any link or junction counts, and
/// the folders of an entry's way stay open so that none can be swapped
/// while it is written). Names that the system cannot hold are refused with
/// the rest before anything is written (sdk/platform/names.h: on Windows
/// only). Permission bits apply where the system has them. A signal that
/// ends the process mid-file (on Windows Ctrl-C, Ctrl-Break or a closed
/// console) takes that file's temporary with it (sdk::files::SignalCleanup).
ExtractResult ExtractArchive(const std::string& zipFilename, const std::string& destPath);

/// Whether the file `zipFilename` ends as a whole ZIP archive does: its end
/// of central directory record is there (with the ZIP64 record it points
/// to, when it does) and the central directory it names lies within the
/// file. The entries are not read. A file cut short fails this, whatever
/// its first bytes hold.
bool HasArchiveEnd(const std::string& zipFilename);

}  // namespace plugin::utils
