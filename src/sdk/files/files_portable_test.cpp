// Tests of the file helpers that hold on every system (no POSIX headers):
// the Windows test program builds them too.

#include <gtest/gtest.h>

#include <chrono>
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

using PortableFilesTest = platform::testing::FreshFolderTest;

// Each name goes through create, replace and empty in a numbered folder of its own, so the later
// listing sees the leftovers of that name alone.
TEST_F(PortableFilesTest, AtomicWritesCreateAndReplaceUnderEveryKindOfName) {
  int folder = 0;
  for (const std::string name :
       {"plain.json", "caf\xC3\xA9.json", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xA8\xAD\xE5\xAE\x9A",
        "new/folders/on/the/way.txt", ".hidden"}) {
    // Each in a folder of its own, where it is to be the only file.
    const std::string target = path(std::to_string(++folder) + "/" + name);
    // A name may bring folders itself: the fourth target ends in 4/new/folders/on/the/way.txt, so
    // the parent to create is 4/new/folders/on/the, not just 4.
    const auto parent = FromUtf8(target).parent_path();
    // A Status tests true when it holds an error, so ASSERT_FALSE means success here; a Result is
    // the other way round.
    ASSERT_FALSE(MkdirAll(Utf8(parent), 0755)) << name;
    // The first round creates the file and the next two replace it. Ending on the empty text shows
    // that no bytes of the longer version survive.
    for (const std::string content : {"first version", "second, longer version", ""}) {
      ASSERT_FALSE(WriteFileAtomically(target, content, 0600)) << name;
      const auto read = ReadFile(target);
      ASSERT_TRUE(read) << name << ": " << read.error().Message();
      EXPECT_EQ(*read, content) << name;
    }
    // The target is the only file left in its folder: no temporary stays.
    for (const auto& entry : fs::directory_iterator(parent)) {
      if (!entry.is_directory()) {
        EXPECT_EQ(entry.path(), FromUtf8(target)) << name;
      }
    }
  }
}

TEST_F(PortableFilesTest, AnUnfinishedWriteLeavesTheTargetAndTheFolderAsTheyWere) {
  ASSERT_FALSE(WriteFileAtomically(path("config"), "kept", 0600));
  {
    auto file = AtomicFile::Create(path("config"), 0600);
    ASSERT_TRUE(file);
    ASSERT_FALSE(file->Write("never seen"));
    // The temporary has to share the target's folder, so that the final rename stays within one
    // file system.
    EXPECT_EQ(FromUtf8(file->TempPath()).parent_path(), root_);
    EXPECT_TRUE(fs::exists(FromUtf8(file->TempPath())));
  }
  EXPECT_EQ(*ReadFile(path("config")), "kept");
  // One entry means config alone; a temporary left behind by the destructor would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(PortableFilesTest, ALockIsHeldUntilItsObjectGoes) {
  const std::string lockPath = path("store.lock");
  {
    auto first = FileLock::Acquire(lockPath, std::chrono::milliseconds(0));
    ASSERT_TRUE(first) << first.error().Message();
    // Both attempts come from this one process, so the lock must belong to the open file: a lock
    // owned by the process, like a POSIX fcntl record lock, would be granted again.
    auto second = FileLock::Acquire(lockPath, std::chrono::milliseconds(50));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().Message(), "lock " + lockPath + ": held by another process");
  }
  // The block's end destroyed the first lock, so even a timeout of zero is enough.
  auto again = FileLock::Acquire(lockPath, std::chrono::milliseconds(0));
  EXPECT_TRUE(again);
  EXPECT_TRUE(fs::is_regular_file(FromUtf8(lockPath)));  // the lock file stays

  // A folder where the lock file belongs is an error naming it.
  fs::create_directories(root_ / "taken.lock");
  auto folder = FileLock::Acquire(path("taken.lock"), std::chrono::milliseconds(0));
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().Message().find(path("taken.lock")), std::string::npos);
}

TEST_F(PortableFilesTest, ReadsRefuseWhatIsNoRegularFileOrTooLarge) {
  { std::ofstream(root_ / "ten", std::ios::binary) << "0123456789"; }
  fs::create_directories(root_ / "folder");

  struct Case {
    std::string name;
    std::uint64_t maxBytes;
    std::string message;  // empty: read whole
    bool notExist;
  };
  // The limit is inclusive: ten bytes pass with 10 and fail with 9. The row for the missing file
  // leaves its message empty because only the kind of error is checked.
  const Case cases[] = {
      {"ten", 10, "", false},
      {"ten", 9, "read " + path("ten") + ": larger than 9 bytes", false},
      {"folder", 100, "read " + path("folder") + ": not a regular file", false},
      {"missing", 100, "", true},
  };
  for (const auto& c : cases) {
    const auto read = ReadRegularFile(path(c.name), c.maxBytes);
    if (c.message.empty() && !c.notExist) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().Message();
      EXPECT_EQ(*read, "0123456789");
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    // Checked in both directions, so a folder or an overlong file must not pass for a missing one.
    EXPECT_EQ(read.error().IsNotExist(), c.notExist) << read.error().Message();
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().Message(), c.message);
    }
  }

  const auto size = RegularFileSize(path("folder"));
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().Message(), "read " + path("folder") + ": not a regular file");
  EXPECT_EQ(*RegularFileSize(path("ten")), 10u);
}

TEST_F(PortableFilesTest, MkdirAllMakesEveryMissingFolderAndStopsAtAFile) {
  ASSERT_FALSE(MkdirAll(path("a/b/c"), 0755));
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
  EXPECT_FALSE(MkdirAll(path("a/b/c"), 0755)) << "an existing folder is fine";

  { std::ofstream(root_ / "a" / "file") << "x"; }
  const auto blocked = MkdirAll(path("a/file/d"), 0755);
  ASSERT_TRUE(blocked);
  // The search also accepts a message that names the whole a/file/d, since a/file is its
  // beginning.
  EXPECT_NE(blocked->Message().find(path("a/file")), std::string::npos) << blocked->Message();
  EXPECT_FALSE(fs::exists(root_ / "a" / "file" / "d"));
}

}  // namespace
}  // namespace sdk::files
