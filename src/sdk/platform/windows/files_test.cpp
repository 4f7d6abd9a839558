// The file helpers with what only Windows has: backslashes, drive letters,
// devices that look like files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/files/files.h"
#include "sdk/platform/testing/fresh_folder.h"

namespace sdk::files {
namespace {

namespace fs = std::filesystem;
using platform::testing::FromUtf8;
using platform::testing::Utf8;

class WindowsFilesTest : public platform::testing::FreshFolderTest {
 protected:
  // The base's SetUp runs first because base_ is derived from its root_.
  void SetUp() override {
    FreshFolderTest::SetUp();
    // As Windows writes it: C:\...\folder
    base_ = Utf8(fs::path(root_).make_preferred());
  }
  std::string base_;
};

TEST_F(WindowsFilesTest, MkdirAllTakesEitherSeparatorAndDriveRoots) {
  // The last case takes the first three characters of base_ as a drive root, such as "C:\", so a
  // base_ that begins any other way would make that case meaningless.
  ASSERT_EQ(base_[1], ':');
  struct Case {
    std::string path;
    fs::path made;
  };
  // The folders under root_ are absent at first, so one call has to make every missing level, not
  // just the last.
  const Case cases[] = {
      {base_ + "\\back\\slashes", root_ / "back" / "slashes"},
      {base_ + "/forward/slashes", root_ / "forward" / "slashes"},
      {base_ + "\\mixed/sepa\\rators", root_ / "mixed" / "sepa" / "rators"},
      {base_ + "\\trailing\\\\", root_ / "trailing"},
      {base_ + "\\caf\xC3\xA9\\\xE6\x97\xA5",
       root_ / FromUtf8("caf\xC3\xA9") / FromUtf8("\xE6\x97\xA5")},
      {base_.substr(0, 3), fs::path(base_.substr(0, 3))},  // the drive root: there already
  };
  for (const auto& c : cases) {
    const auto error = MkdirAll(c.path, 0755);
    // A set error means failure. The message is read only when the expectation fails, which is
    // just when there is an error to dereference.
    EXPECT_FALSE(error) << c.path << ": " << error->Message();
    EXPECT_TRUE(fs::is_directory(c.made)) << c.path;
  }
}

TEST_F(WindowsFilesTest, AtomicWritesWorkOnBackslashPathsAndWriteBesideTheTarget) {
  // The inner block ends the first AtomicFile before the second write to the same target begins.
  const std::string target = base_ + "\\settings.json";
  {
    auto file = AtomicFile::Create(target, 0600);
    ASSERT_TRUE(file) << file.error().Message();
    // The temporary has to lie in the target's own folder. This also gives the count at the end
    // its force, since a leftover would then show up in root_.
    EXPECT_EQ(FromUtf8(file->TempPath()).parent_path(), FromUtf8(base_));
    ASSERT_FALSE(file->Write("{}"));
    ASSERT_FALSE(file->Commit());
  }
  // The target already holds "{}" here, so this write has to replace an existing file, not merely
  // create one.
  ASSERT_FALSE(WriteFileAtomically(target, "{\"new\":1}", 0600));
  EXPECT_EQ(*ReadFile(target), "{\"new\":1}");
  // Only settings.json may remain. A temporary left by either write would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(WindowsFilesTest, DevicesAreNoRegularFiles) {
  // Device names count in either case, and "nul" stays the device even with an existing folder in
  // front of it.
  for (const std::string& device :
       {std::string("NUL"), std::string("nul"), std::string("CON"), base_ + "\\nul"}) {
    const auto size = RegularFileSize(device);
    ASSERT_FALSE(size) << device;
    EXPECT_EQ(size.error().Message(), "read " + device + ": not a regular file");
    const auto read = ReadRegularFile(device, 100);
    ASSERT_FALSE(read) << device;
    EXPECT_EQ(read.error().Message(), "read " + device + ": not a regular file");
  }
}

TEST_F(WindowsFilesTest, MissingFilesAndFoldersAreTold) {
  // Windows has separate error codes for a missing file in an existing folder and for a missing
  // folder on the way. Both must come out as IsNotExist.
  for (const std::string& missing : {base_ + "\\absent", base_ + "\\absent\\below"}) {
    const auto read = ReadFile(missing);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().IsNotExist()) << read.error().Message();
    EXPECT_FALSE(FileExists(missing));
  }
  // Folders count as existing too, with or without a trailing backslash.
  EXPECT_TRUE(FileExists(base_));
  EXPECT_TRUE(FileExists(base_ + "\\"));
}

}  // namespace
}  // namespace sdk::files
