/*
 * Checks that names go through unchanged on POSIX systems, and that paths which fold alike are
 * caught on macOS alone. The first two tests call RefusedStep and NameClashes directly with the
 * shared tables of traps and pairs. The other two build ZIP archives in memory, write them under
 * the temporary directory, unpack them with ExtractArchive and compare what lands on disk.
 */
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

#ifdef __APPLE__
// Follows the same macro as kNamesFold in names.cpp, so the two must change together.
constexpr bool kMacOs = true;
#else
constexpr bool kMacOs = false;
#endif

// What Windows cannot hold, a POSIX file system takes as it is.
TEST(PosixNames, EveryNameThatWindowsRefusesIsFineHere) {
  // The table's near misses are tried too; refusedOnWindows plays no part here.
  for (const auto& trap : testing::NameTraps()) {
    EXPECT_FALSE(RefusedStep(trap.step)) << "[" << trap.step << "]";
  }
}

// Linux tells every two names apart; macOS takes those that differ in case
// or normalisation for one.
TEST(PosixNames, PathsClashOnlyWhereTheFileSystemFoldsNames) {
  // Each pair gets its own NameClashes, so a path from an earlier pair cannot clash with this one.
  for (const auto& pair : testing::PathPairs()) {
    NameClashes clashes;
    EXPECT_FALSE(clashes.Add(pair.first));
    const auto earlier = clashes.Add(pair.second);
    // The pair that repeats "a/b" expects no clash even on macOS, since Add reports only a
    // different spelling.
    EXPECT_EQ(earlier.has_value(), kMacOs && pair.oneFileOnMac)
        << pair.first[0] << " " << pair.second[0];
    if (earlier) {
      std::string first;
      // Add returns the steps joined by "/", so {"a", "readme"} is compared as "a/readme".
      for (const auto step : pair.first) first += (first.empty() ? "" : "/") + std::string(step);
      EXPECT_EQ(*earlier, first);
    }
  }
}

// The same archive unpacks whole on Linux and is refused on macOS before
// anything is written.
TEST(PosixNames, EntriesThatFoldAlikeUnpackOnLinuxAndAreRefusedOnMacOs) {
  const fs::path root = fs::temp_directory_path() / "vantle-posix-folding";
  // A failed ASSERT_TRUE below returns before the last remove_all, so leftovers of an earlier run
  // are cleared here.
  fs::remove_all(root);
  fs::create_directories(root);
  const std::vector<std::vector<testing::StoredEntry>> archives = {
      {{"src/Api.java", "upper"}, {"src/api.java", "lower"}},
      {{"caf\xC3\xA9", "composed"}, {"cafe\xCC\x81", "decomposed"}},
      {{"Docs/a", "1"}, {"docs/b", "2"}},
  };
  for (const auto& entries : archives) {
    SCOPED_TRACE(entries[1].name);
    // Files from the previous archive must not be mistaken for this one's.
    fs::remove_all(root / "out");
    { std::ofstream(root / "fold.zip", std::ios::binary) << testing::StoredZip(entries); }
    // The temporary stream above closes at the end of its statement, so the archive is complete
    // before it is read.
    const auto result =
        plugin::utils::ExtractArchive((root / "fold.zip").string(), (root / "out").string());
    if (kMacOs) {
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.entry, entries[1].name);
      EXPECT_NE(result.detail.find("names the same file as " + entries[0].name), std::string::npos)
          << result.detail;
      EXPECT_FALSE(fs::exists(root / "out" / entries[0].name));
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.entry << ": " << result.detail;
    for (const auto& entry : entries) {
      // The contents differ within each archive, so one entry overwriting the other would show.
      std::ifstream in(root / "out" / entry.name, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), entry.content);
    }
  }
  fs::remove_all(root);
}

TEST(PosixNames, ArchivesWithWindowsTrapsUnpackWhole) {
  const fs::path root = fs::temp_directory_path() / "vantle-posix-names";
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<testing::StoredEntry> entries;
  // Each trap becomes a folder whose file holds the trap's own name: "NUL" gives "in/NUL/file"
  // containing "NUL".
  for (const auto& trap : testing::NameTraps()) {
    entries.push_back({"in/" + trap.step + "/file", trap.step});
  }
  // These two fold alike, a pair that macOS refuses.
  if (!kMacOs) {
    entries.push_back({"Readme", "lower"});
    entries.push_back({"README", "upper"});
  }
  { std::ofstream(root / "traps.zip", std::ios::binary) << testing::StoredZip(entries); }

  const auto result =
      plugin::utils::ExtractArchive((root / "traps.zip").string(), (root / "out").string());
  ASSERT_TRUE(result.ok()) << result.entry << ": " << result.detail;
  for (const auto& trap : testing::NameTraps()) {
    // A missing file reads as empty text, which fails because no trap is empty.
    std::ifstream in(root / "out" / "in" / trap.step / "file", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), trap.step);
  }
  if (!kMacOs) {
    std::ifstream lower(root / "out" / "Readme"), upper(root / "out" / "README");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lower), {}), "lower");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(upper), {}), "upper");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace sdk::platform
