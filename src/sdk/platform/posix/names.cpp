#include "sdk/platform/names.h"

#include <unordered_map>

#include "sdk/platform/name_folding.h"

// POSIX file systems take any name but "/" and NUL, which the callers'
// own path checks already refuse. Linux's tell every two names apart;
// macOS's APFS and HFS+, as the system formats them, ignore case and
// Unicode normalisation: "Api.java" and "api.java", or "é" and "e" with a
// combining acute accent, are one file there. A case-sensitive volume is
// rare and cannot be told before writing, so macOS refuses such pairs
// wherever it unpacks.

namespace sdk::platform {
namespace {
#ifdef __APPLE__
constexpr bool kNamesFold = true;
#else
constexpr bool kNamesFold = false;
#endif
}  // namespace

std::optional<std::string> RefusedStep(std::string_view) { return std::nullopt; }

// Each path by its folded form, with the spelling first seen; nothing where
// names are told apart exactly.
struct NameClashes::Seen {
  std::unordered_map<std::string, std::string> paths;
};

NameClashes::NameClashes() : seen_(kNamesFold ? std::make_unique<Seen>() : nullptr) {}
NameClashes::~NameClashes() = default;

std::optional<std::string> NameClashes::Add(const std::vector<std::string_view>& steps) {
  if (!seen_) return std::nullopt;
  std::string path;
  for (const std::string_view step : steps) {
    if (!path.empty()) path += '/';
    path += step;
  }
  auto [it, added] = seen_->paths.try_emplace(FoldedName(path), path);
  if (added || it->second == path) return std::nullopt;
  return it->second;
}

void NameClashes::Clear() {
  if (seen_) seen_->paths.clear();
}

}  // namespace sdk::platform
