/*
 * Checks that unpacking a zip archive keeps to the rules of Windows file names. Each test builds
 * an archive in a fresh folder, unpacks it into a target below that folder and looks at both the
 * result and the disk. Refusals must name the offending entry and leave nothing written, while
 * names that merely resemble bad ones must unpack. The last tests place directory links below the
 * target, where they are refused, and at the target itself, where they are followed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/utils/zip_archive.h"
#include "sdk/platform/testing/fresh_folder.h"
#include "sdk/platform/testing/name_traps.h"
#include "sdk/platform/testing/paths.h"
#include "sdk/platform/testing/stored_zip.h"

namespace sdk::platform {
namespace {

namespace fs = std::filesystem;
using plugin::utils::ExtractArchive;
using plugin::utils::ExtractResult;
using testing::StoredEntry;
using testing::Utf8;

class WindowsExtractionTest : public testing::FreshFolderTest {
 protected:
  void SetUp() override {
    FreshFolderTest::SetUp();
    // Only named here, not created: several tests take its absence after a refusal as proof that
    // nothing was written. The base class has to run first, as the path is built on root_.
    target_ = root_ / "target";
  }

  // The stream has a block of its own so that the archive is flushed and closed before it is
  // opened for unpacking. A second call in one test overwrites the archive but finds the target as
  // the first call left it.
  ExtractResult extract(const std::vector<StoredEntry>& entries) {
    { std::ofstream(root_ / "archive.zip", std::ios::binary) << testing::StoredZip(entries); }
    return ExtractArchive(Utf8(root_ / "archive.zip"), Utf8(target_));
  }
  // Every name under `directory`, to find stray temporaries.
  static std::vector<std::string> namesUnder(const fs::path& directory) {
    std::vector<std::string> names;
    // With an error code given, a directory that does not exist yields an empty list instead of an
    // exception.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
      names.push_back(Utf8(fs::relative(entry.path(), directory)));
    }
    return names;
  }

  fs::path target_;
};

TEST_F(WindowsExtractionTest, TrapsAnywhereInAnEntryAreRefusedBeforeAnyWrite) {
  for (const auto& trap : testing::NameTraps()) {
    if (!trap.refusedOnWindows) continue;
    // The trap as a file, as a folder on the way, and as a directory entry,
    // each after an entry that would have been fine.
    for (const std::string& name :
         {trap.step, "dir/" + trap.step + "/file", "dir/sub/" + trap.step + "/"}) {
      // An extractor that checked names only as it reached them would have written first.txt, and
      // so made the target, before it met the trap.
      const auto result = extract({{"first.txt", "fine"}, {name, ""}});
      EXPECT_EQ(result.kind, ExtractResult::Kind::Refused) << "[" << name << "]";
      EXPECT_EQ(result.entry, name);
      EXPECT_FALSE(fs::exists(target_)) << "[" << name << "] wrote something";
    }
  }
}

TEST_F(WindowsExtractionTest, NearMissesOfTheTrapsAreUnpacked) {
  std::vector<StoredEntry> entries;
  for (const auto& trap : testing::NameTraps()) {
    // The content is the name itself, so a file that landed under another entry's name shows up
    // when it is read back.
    if (!trap.refusedOnWindows) entries.push_back({"in/" + trap.step, trap.step});
  }
  const auto result = extract(entries);
  ASSERT_TRUE(result.ok()) << result.entry << ": " << result.detail;
  for (const auto& entry : entries) {
    EXPECT_EQ(contentOf(target_ / testing::FromUtf8(entry.name)), entry.content) << entry.name;
  }
}

TEST_F(WindowsExtractionTest, EntriesThatDifferOnlyInCaseAreRefusedBeforeAnyWrite) {
  // In each pair the second entry is the one that clashes and must be reported. The pairs cover
  // two files, a folder against a file, and an accented letter, which a comparison folding only
  // ASCII letters would let through.
  const std::vector<std::vector<StoredEntry>> archives = {
      {{"Readme", "one"}, {"README", "two"}},
      {{"docs/", ""}, {"DOCS", "a file where the folder is"}},
      {{"a/caf\xC3\xA9.txt", "1"}, {"a/CAF\xC3\x89.TXT", "2"}},
  };
  for (const auto& entries : archives) {
    const auto result = extract(entries);
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused) << entries[1].name;
    EXPECT_EQ(result.entry, entries[1].name);
    EXPECT_FALSE(fs::exists(target_));
  }
}

TEST_F(WindowsExtractionTest, UnpacksNonAsciiNamesAndReplacesFilesLeavingNoTemporaries) {
  // The target exists beforehand with a file in it, so this run has to replace as well as create.
  fs::create_directories(target_ / "old");
  { std::ofstream(target_ / "old" / "file.txt", std::ios::binary) << "previous"; }
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC/caf\xC3\xA9.txt";
  // "empty/" is a directory entry by its trailing slash, and "deep/er/still/x" needs three folders
  // that have no entries of their own.
  const auto result = extract(
      {{name, "accented"}, {"old/file.txt", "replaced"}, {"empty/", ""}, {"deep/er/still/x", "x"}});
  ASSERT_TRUE(result.ok()) << result.entry << ": " << result.detail;
  EXPECT_EQ(contentOf(target_ / testing::FromUtf8(name)), "accented");
  EXPECT_EQ(contentOf(target_ / "old" / "file.txt"), "replaced");
  EXPECT_TRUE(fs::is_directory(target_ / "empty"));
  for (const auto& found : namesUnder(target_)) {
    // No entry has ".part-" in its name, so a match can only be a leftover of the unpacking.
    EXPECT_EQ(found.find(".part-"), std::string::npos) << found;
  }
}

TEST_F(WindowsExtractionTest, BackslashTargetsAndAbsoluteDrivePathsWork) {
  // The target as Windows users write it: drive, backslashes, a folder to make.
  const fs::path absolute = fs::absolute(root_) / "made" / "here";
  // The library accepts forward slashes as well; make_preferred turns them into backslashes, so
  // the target has one kind throughout.
  const std::string target = Utf8(fs::path(absolute).make_preferred());
  ASSERT_EQ(target[1], ':') << target;
  {
    std::ofstream(root_ / "archive.zip", std::ios::binary)
        << testing::StoredZip({{"a/b.txt", "b"}});
  }
  // The added backslash also checks a target that ends in a separator.
  const auto result = ExtractArchive(Utf8(root_ / "archive.zip"), target + "\\");
  ASSERT_TRUE(result.ok()) << result.detail;
  EXPECT_EQ(contentOf(absolute / "a" / "b.txt"), "b");
}

// A directory link, or false when this system will not make one here (no
// privilege for links, a file system without them, or wine, which reports
// success without making one).
bool makeDirectoryLink(const fs::path& link, const fs::path& to) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Windows versions that do not know the unprivileged flag reject the call, hence the second try
  // without it.
  if (::CreateSymbolicLinkW(link.c_str(), to.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) == 0 &&
      ::CreateSymbolicLinkW(link.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) == 0) {
    return false;
  }
  // The attributes are those of the link itself, not of the folder it leads to, so the reparse bit
  // tells whether a link is really there.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST_F(WindowsExtractionTest, LinksBelowTheTargetAreNotFollowed) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(target_);
  if (!makeDirectoryLink(target_ / "sdk", outside)) {
    GTEST_SKIP() << "no directory link could be made here (under wine none can)";
  }
  // A file directly behind the link, a file that would need a new folder there, and a directory
  // entry that names the link itself.
  for (const char* name : {"sdk/file", "sdk/deeper/file", "sdk/"}) {
    const auto result = extract({{name, "escaped"}});
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused) << name << ": " << result.detail;
    EXPECT_TRUE(fs::is_empty(outside)) << name;
  }
}

TEST_F(WindowsExtractionTest, TheTargetItselfMayBeALink) {
  const fs::path real = root_ / "real";
  fs::create_directories(real);
  // The link takes the target's own name, so the target must not have been created before.
  if (!makeDirectoryLink(target_, real)) {
    GTEST_SKIP() << "no directory link could be made here (under wine none can)";
  }
  const auto result = extract({{"in/file", "through the link"}});
  ASSERT_TRUE(result.ok()) << result.detail;
  // Read by the real folder's path, which shows that the file arrived there and that the link was
  // not replaced by a folder.
  EXPECT_EQ(contentOf(real / "in" / "file"), "through the link");
}

}  // namespace
}  // namespace sdk::platform
