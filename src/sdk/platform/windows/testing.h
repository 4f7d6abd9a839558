#pragma once
// Test support for the Windows tests: variables set for one test, and a
// fresh directory removed afterwards.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sdk::platform::testing {

/// Sets (or, for nullopt, removes) environment variables until it goes,
/// then puts back what they were.
class ScopedVariables {
 public:
  explicit ScopedVariables(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedVariables() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

 private:
  // An empty value removes the variable.
  static void set(const std::string& name, const std::optional<std::string>& value) {
    _putenv_s(name.c_str(), value ? value->c_str() : "");
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// A new empty directory under the system's temporary directory.
class TempDirectory {
 public:
  TempDirectory() {
    const auto base = std::filesystem::temp_directory_path();
    for (unsigned n = GetCurrentProcessId();; ++n) {
      path_ = base / ("vantle-test-" + std::to_string(n));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDirectory() {
    std::error_code ignored;
    // Attributes such as read-only would keep the tree from going.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  /// UTF-8, with backslashes.
  std::string Path() const {
    const std::u8string text = path_.u8string();
    return std::string(text.begin(), text.end());
  }
  const std::filesystem::path& Native() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sdk::platform::testing
