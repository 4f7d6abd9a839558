#include "sdk/platform/names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugin/utils/zip_archive.h"
#include "sdk/platform/testing/name_clashes.h"
#include "sdk/platform/testing/name_traps.h"
#include "sdk/platform/testing/stored_zip.h"

namespace sdk::platform {
namespace {

namespace fs = std::filesystem;

// What Windows cannot hold, a POSIX file system takes as it is.
TEST(PosixNames, EveryNameThatWindowsRefusesIsFineHere) {
  for (const auto& trap : testing::NameTraps()) {
    EXPECT_FALSE(RefusedStep(trap.step)) << "[" << trap.step << "]";
  }
  for (const auto& pair : testing::PathPairs()) {
    NameClashes clashes;
    EXPECT_FALSE(clashes.Add(pair.first));
    EXPECT_FALSE(clashes.Add(pair.second));
  }
}

TEST(PosixNames, ArchivesWithWindowsTrapsUnpackWhole) {
  const fs::path root = fs::temp_directory_path() / "vantle-posix-names";
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<testing::StoredEntry> entries;
  for (const auto& trap : testing::NameTraps()) {
    entries.push_back({"in/" + trap.step + "/file", trap.step});
  }
  entries.push_back({"Readme", "lower"});
  entries.push_back({"README", "upper"});
  { std::ofstream(root / "traps.zip", std::ios::binary) << testing::StoredZip(entries); }

  const auto result =
      plugin::utils::ExtractArchive((root / "traps.zip").string(), (root / "out").string());
  ASSERT_TRUE(result.ok()) << result.entry << ": " << result.detail;
  for (const auto& trap : testing::NameTraps()) {
    std::ifstream in(root / "out" / "in" / trap.step / "file", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), trap.step);
  }
  std::ifstream lower(root / "out" / "Readme"), upper(root / "out" / "README");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lower), {}), "lower");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(upper), {}), "upper");
  fs::remove_all(root);
}

}  // namespace
}  // namespace sdk::platform
