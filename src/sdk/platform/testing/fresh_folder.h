#pragma once
// A fresh, empty folder for each test of files, removed afterwards; the
// same on every system (the Windows test program builds these tests too).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "sdk/platform/testing/paths.h"

namespace sdk::platform::testing {

class FreshFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A name of its own each run: what an earlier run could not remove
    // (a path too long for the system) never meets a later one.
    std::random_device seed;
    root_ = std::filesystem::absolute(
        std::filesystem::temp_directory_path() /
        (std::string("vantle-") + info->test_suite_name() + "-" + info->name() + "-" +
         std::to_string(seed() % 1000000)));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  /// The UTF-8 path of `name` (UTF-8, "/" between steps) in the folder.
  std::string path(const std::string& name) const { return Utf8(root_ / FromUtf8(name)); }
  static std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
};

}  // namespace sdk::platform::testing
