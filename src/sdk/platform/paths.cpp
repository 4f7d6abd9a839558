#include "sdk/platform/paths.h"

#include <vector>

namespace sdk::platform {

namespace {

bool isSeparator(PathStyle style, char c) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the volume that leads a Windows path: "C:", or "\\host\share"
// (up to the separator after the share; all of it when that is missing).
size_t volumeLength(PathStyle style, std::string_view path) {
  if (style != PathStyle::Windows) return 0;
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') return 2;
  if (path.size() >= 2 && isSeparator(style, path[0]) && isSeparator(style, path[1])) {
    int separators = 0;
    for (size_t i = 2; i < path.size(); ++i) {
      if (isSeparator(style, path[i]) && ++separators == 2) return i;
    }
    return path.size();
  }
  return 0;
}

std::string withSeparators(PathStyle style, std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (isSeparator(style, c)) c = separatorOf(style);
  }
  return out;
}

// The cleaned form of a path without its volume: "" when nothing is left.
std::string cleanElements(PathStyle style, std::string_view path) {
  const bool rooted = !path.empty() && isSeparator(style, path.front());
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(style, path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }
  const char separator = separatorOf(style);
  std::string out = rooted ? std::string(1, separator) : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string cleanWindows(std::string_view path) {
  constexpr PathStyle style = PathStyle::Windows;
  const size_t volume = volumeLength(style, path);
  const std::string prefix = withSeparators(style, path.substr(0, volume));
  const std::string_view rest = path.substr(volume);
  // A share alone stays as it is; "C:" alone is the drive's current directory.
  if (rest.empty()) return volume > 2 ? prefix : prefix + ".";
  std::string cleaned = cleanElements(style, rest);
  if (cleaned.empty()) return prefix + ".";
  // Without a volume, a first element such as "c:" (left by "a\..\c:") would
  // read as one: the "." before it keeps it a name.
  if (volume == 0 && !isSeparator(style, cleaned.front())) {
    size_t first = cleaned.find('\\');
    if (cleaned.substr(0, first).find(':') != std::string::npos) cleaned = ".\\" + cleaned;
  }
  return prefix + cleaned;
}

}  // namespace

std::string CleanPath(PathStyle style, std::string_view path) {
  if (style == PathStyle::Windows) return cleanWindows(path);
  if (path.empty()) return ".";
  std::string out = cleanElements(style, path);
  return out.empty() ? "." : out;
}

std::string JoinPath(PathStyle style, std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) {
      const char last = joined.back();
      if (style == PathStyle::Windows && isSeparator(style, last)) {
        while (!e.empty() && isSeparator(style, e.front())) e.remove_prefix(1);
      } else if (style == PathStyle::Windows && last == ':') {
        // "C:" and "f" make "C:f": relative to the drive's current directory.
      } else {
        joined += separatorOf(style);
      }
    }
    joined += e;
  }
  return joined.empty() ? std::string() : CleanPath(style, joined);
}

std::string ParentDirectory(PathStyle style, std::string_view path) {
  if (style == PathStyle::Posix) {
    auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
  }
  const size_t volume = volumeLength(style, path);
  size_t end = path.size();
  while (end > volume && !isSeparator(style, path[end - 1])) --end;
  std::string directory = cleanElements(style, path.substr(volume, end - volume));
  if (directory.empty()) directory = ".";
  const std::string prefix = withSeparators(style, path.substr(0, volume));
  if (directory == "." && volume > 2) return prefix;  // a share
  return prefix + directory;
}

}  // namespace sdk::platform
