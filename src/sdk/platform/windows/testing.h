#pragma once
// Test support for the Windows tests: a fresh directory, written with
// backslashes, removed afterwards even where attributes would keep it
// (variables are set through sdk::testing::ScopedEnv).

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sdk::platform::testing {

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
