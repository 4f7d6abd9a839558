#include "sdk/platform/names.h"

// POSIX file systems take any name but "/" and NUL, which the callers'
// own path checks already refuse, and tell every two names apart.

namespace sdk::platform {

std::optional<std::string> RefusedStep(std::string_view) { return std::nullopt; }

struct NameClashes::Seen {};

NameClashes::NameClashes() = default;
NameClashes::~NameClashes() = default;

std::optional<std::string> NameClashes::Add(const std::vector<std::string_view>&) {
  return std::nullopt;
}

void NameClashes::Clear() {}

}  // namespace sdk::platform
