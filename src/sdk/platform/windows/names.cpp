/*
 * Tells whether a name can be used on Windows and whether two paths would name the same file
 * there. RefusedStep looks at one path step on its own and gives the reason against it, while
 * NameClashes remembers whole paths between calls and compares them in capitals.
 */
#include "sdk/platform/names.h"

#include <array>
#include <unordered_map>

#include "sdk/platform/windows/win32.h"

namespace sdk::platform {
namespace {

// Wide and in capitals as Windows compares names, which ignores case.
std::wstring folded(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  // An empty string goes back early because LCMapStringEx fails on a length of zero.
  if (wide.empty()) return wide;
  std::wstring upper(wide.size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                     static_cast<int>(wide.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // If the mapping fails, the path is compared as spelled, so only exact matches are found for it.
  if (length <= 0) return wide;
  upper.resize(static_cast<size_t>(length));
  return upper;
}

}  // namespace

std::optional<std::string> RefusedStep(std::string_view step) {
  const std::string name(step);
  for (const char c : step) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 1 && byte <= 31) return name + " holds a control character";
    if (c == ':') return name + " holds a colon (an alternate data stream on Windows)";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
      return name + " holds " + std::string(1, c) + ", which Windows does not allow in names";
    }
  }
  // The test for empty guards back(). The steps "." and ".." are refused here as well.
  if (!step.empty() && (step.back() == '.' || step.back() == ' ')) {
    return name + " ends in a dot or a space, which Windows drops";
  }
  if (win32::IsDeviceName(step)) return name + " is a device name on Windows";
  return std::nullopt;
}

// Each path by its folded form, with the spelling first seen.
struct NameClashes::Seen {
  std::unordered_map<std::wstring, std::string> paths;
};

NameClashes::NameClashes() : seen_(std::make_unique<Seen>()) {}
// Defined here, where Seen is complete, because unique_ptr needs the full type to delete it.
NameClashes::~NameClashes() = default;

std::optional<std::string> NameClashes::Add(const std::vector<std::string_view>& steps) {
  std::string path;
  for (const std::string_view step : steps) {
    if (!path.empty()) path += '/';
    path += step;
  }
  // try_emplace leaves an existing entry alone, so the first spelling stays: after "Docs/a",
  // adding "docs/A" returns "Docs/a". The same spelling twice is no clash.
  auto [it, added] = seen_->paths.try_emplace(folded(path), path);
  if (added || it->second == path) return std::nullopt;
  return it->second;
}

void NameClashes::Clear() { seen_->paths.clear(); }

}  // namespace sdk::platform
