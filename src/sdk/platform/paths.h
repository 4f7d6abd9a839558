#pragma once
// Paths as text: joined, cleaned and split by the rules of one of two path
// styles, so that both can be checked on any system; the style of the
// system built for; the user's home; marking a directory hidden.

#include <initializer_list>
#include <string>
#include <string_view>

namespace sdk::platform {

enum class PathStyle {
  Posix,    // "/" separates, a leading "/" is the root
  Windows,  // "\" or "/" separate, "\" is written; "C:" and "\\host\share" lead
};

/// The style of the system built for.
PathStyle NativePathStyle();

/// Lexical clean-up: repeated separators collapse, "." elements go, ".."
/// removes the element before it and never climbs above a root; the empty
/// path becomes ".". In the Windows style every separator becomes "\", and a
/// volume ("C:", "\\host\share") is kept as it is: "C:" alone becomes "C:."
/// (the current directory of that drive).
std::string CleanPath(PathStyle style, std::string_view path);

/// Joins the non-empty elements with the style's separator and cleans the
/// result; all elements empty gives the empty text. In the Windows style an
/// element after one that ends in ":" follows it directly ("C:" and "f" give
/// "C:f", relative to that drive's current directory), and the separators
/// leading an element after a separator are dropped, so that elements never
/// make a "\\host" prefix they did not hold.
std::string JoinPath(PathStyle style, std::initializer_list<std::string_view> elements);

/// The directory that holds the path's last element. In the POSIX style:
/// what comes before the last "/", "/" when that is the first character,
/// "." when there is none. In the Windows style the volume is kept and the
/// directory is cleaned: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "C:a"
/// gives "C:.".
std::string ParentDirectory(PathStyle style, std::string_view path);

/// The home after the variables every system names (HOMEDRIVE with
/// HOMEPATH, then USERPROFILE): HOME where that is the home's variable, else
/// the empty text.
std::string FallbackHomeDirectory();

/// Gives an existing directory the system's hidden attribute, added to those
/// it has, where the system has one; a failure is ignored. Nothing happens
/// on systems where a leading "." already hides a name.
void MarkDirectoryHidden(const std::string& path);

}  // namespace sdk::platform
