#include <cstdlib>

#include "sdk/platform/paths.h"

namespace sdk::platform {

PathStyle NativePathStyle() { return PathStyle::Posix; }

std::string FallbackHomeDirectory() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::string() : std::string(home);
}

// A leading "." is what hides a name here, and the directory has one.
void MarkDirectoryHidden(const std::string&) {}

}  // namespace sdk::platform
