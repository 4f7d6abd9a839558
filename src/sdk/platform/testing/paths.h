#pragma once
// std::filesystem paths to and from the UTF-8 texts the platform layer
// takes, the same on every system (a narrow path on Windows would be in
// the code page instead).

#include <filesystem>
#include <string>

namespace sdk::platform::testing {

inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace sdk::platform::testing
