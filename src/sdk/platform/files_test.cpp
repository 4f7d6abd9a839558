/*
 * Exercises the file system layer on real files in the fixture's folder, root_. Results are mostly
 * checked from outside the layer, through std::filesystem or the fixture's contentOf, so that a
 * mistake shared by its writing and reading sides would still show. Failures are compared as errno
 * values, either returned directly or, for calls that return a File or Directory, read from errno
 * right after the call. Steps within a test build on each other, so ASSERT guards those that later
 * ones depend on.
 */
#include "sdk/platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/platform/testing/fresh_folder.h"

namespace sdk::platform {
namespace {

namespace fs = std::filesystem;
using testing::FromUtf8;
using testing::Utf8;

using PlatformFilesTest = testing::FreshFolderTest;

// Hands the file back still open, so the caller decides when to close it and can check that
// result. EXPECT is used because ASSERT returns without a value, which a function returning a File
// cannot do; hence also the second IsOpen test before writing.
File createWith(const Directory& directory, const std::string& name, const std::string& bytes) {
  File file = CreateChildFile(directory, name, 0644, true);
  EXPECT_TRUE(file.IsOpen()) << name << ": errno " << errno;
  if (file.IsOpen()) {
    EXPECT_EQ(file.Write(bytes.data(), bytes.size()), 0);
  }
  return file;
}

TEST_F(PlatformFilesTest, ChildFilesAreCreatedOnceRenamedOverOthersAndRemoved) {
  const Directory top = OpenDirectory(Utf8(root_));
  ASSERT_TRUE(top.IsOpen());
  ASSERT_EQ(createWith(top, "old", "old content").Close(), 0);

  File fresh = createWith(top, "new", "new");
  // Creating never takes over a file that is there.
  EXPECT_FALSE(CreateChildFile(top, "new", 0644, true).IsOpen());
  EXPECT_EQ(errno, EEXIST);
  // Sync needs the open file, so it comes before Close, and the rename follows once the content is
  // complete.
  ASSERT_EQ(fresh.Sync(), 0);
  ASSERT_EQ(fresh.Close(), 0);

  ASSERT_EQ(RenameChild(top, "new", "old"), 0);
  EXPECT_EQ(contentOf(root_ / "old"), "new");
  EXPECT_FALSE(fs::exists(root_ / "new"));

  Info info;
  ASSERT_EQ(StatChild(top, "old", info), 0);
  EXPECT_EQ(info.type, Type::Regular);
  // Three bytes are "new"; the replaced file held the eleven of "old content".
  EXPECT_EQ(info.size, 3u);
  EXPECT_EQ(StatChild(top, "new", info), ENOENT);

  EXPECT_EQ(RemoveChild(top, "old"), 0);
  EXPECT_EQ(RemoveChild(top, "old"), ENOENT);
}

TEST_F(PlatformFilesTest, ChildDirectoriesOpenOnlyWhereADirectoryIs) {
  const Directory top = OpenDirectory(Utf8(root_));
  ASSERT_TRUE(top.IsOpen());
  ASSERT_EQ(MakeChildDirectory(top, "sub", 0755), 0);
  EXPECT_EQ(MakeChildDirectory(top, "sub", 0755), EEXIST);
  ASSERT_EQ(createWith(top, "plain", "x").Close(), 0);

  struct Case {
    const char* name;
    int error;  // 0: opens
  };
  for (const Case& c : {Case{"sub", 0}, Case{"plain", ENOTDIR}, Case{"missing", ENOENT}}) {
    // Cleared in each round so that an error left by an earlier call cannot pass for this one's.
    errno = 0;
    const Directory child = OpenChildDirectory(top, c.name);
    EXPECT_EQ(child.IsOpen(), c.error == 0) << c.name;
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }

  // Names resolve against the directory opened, one level down as well.
  const Directory sub = OpenChildDirectory(top, "sub");
  // "inner" is created through sub by its bare name, then read back by its full path, which shows
  // that it did not land in top.
  ASSERT_TRUE(sub.IsOpen());
  ASSERT_EQ(createWith(sub, "inner", "deep").Close(), 0);
  EXPECT_EQ(contentOf(root_ / "sub" / "inner"), "deep");
  Info info;
  ASSERT_EQ(StatChild(top, "sub", info), 0);
  EXPECT_EQ(info.type, Type::Directory);
}

TEST_F(PlatformFilesTest, NonAsciiNamesArriveAsWritten) {
  // Holds one two-byte and two three-byte UTF-8 sequences. A hex escape runs on while hex digits
  // follow, so the character after each one must not be such a digit; "-", "." and "p" are not.
  const std::string name = "caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const Directory top = OpenDirectory(Utf8(root_));
  ASSERT_TRUE(top.IsOpen());
  ASSERT_EQ(createWith(top, name, "bytes").Close(), 0);
  EXPECT_EQ(contentOf(root_ / FromUtf8(name)), "bytes");

  ASSERT_EQ(MakeDirectory(path("r\xC3\xA9pertoire"), 0755), 0);
  EXPECT_TRUE(fs::is_directory(root_ / FromUtf8("r\xC3\xA9pertoire")));
  Info info;
  EXPECT_EQ(StatPath(path(name), info, true), 0);
  EXPECT_EQ(info.size, 5u);
}

TEST_F(PlatformFilesTest, ReadsFromTheCurrentPlaceAndAtOffsets) {
  { std::ofstream(root_ / "data", std::ios::binary) << "0123456789"; }
  File file = OpenForReading(path("data"));
  ASSERT_TRUE(file.IsOpen());

  char buffer[16] = {};
  std::string all;
  // Ten bytes in steps of four arrive as at most 4 at a time until a read gives 0. The ASSERT
  // keeps a -1 from being cast to a huge size in append.
  for (;;) {
    const auto n = file.Read(buffer, 4);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(all, "0123456789");

  // The sequential reads have reached the end, yet an offset read still finds its bytes. No Read
  // follows from here on, since its starting place is then unspecified.
  ASSERT_TRUE(file.ReadAt(3, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "3456");
  ASSERT_TRUE(file.ReadAt(0, buffer, 10));
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  // Two bytes remain from offset 8 of ten, fewer than the three asked for, so the read fails as a
  // whole.
  EXPECT_FALSE(file.ReadAt(8, buffer, 3)) << "a read past the end is short";
  EXPECT_FALSE(file.ReadAt(20, buffer, 1));
  EXPECT_FALSE(OpenForReading(path("absent")).IsOpen());
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PlatformFilesTest, ALockIsHeldByOneOpenFileAtATime) {
  // The first call creates the file, the second opens the one now there. Both handles belong to
  // this process, so the lock has to tell open files apart, not processes.
  File first = OpenLockFile(path("lock"));
  File second = OpenLockFile(path("lock"));
  ASSERT_TRUE(first.IsOpen());
  ASSERT_TRUE(second.IsOpen());
  Info info;
  ASSERT_EQ(first.Stat(info), 0);
  EXPECT_EQ(info.type, Type::Regular);

  ASSERT_EQ(first.TryLock(), 0);
  EXPECT_EQ(second.TryLock(), EWOULDBLOCK);
  // Closing is what releases the lock; the second handle then gets it without being opened again.
  ASSERT_EQ(first.Close(), 0);
  EXPECT_EQ(second.TryLock(), 0);
}

TEST_F(PlatformFilesTest, PathsAreExaminedMadeRenamedAndRemoved) {
  Info info;
  EXPECT_EQ(StatPath(path("absent"), info, true), ENOENT);
  ASSERT_EQ(MakeDirectory(path("dir"), 0755), 0);
  EXPECT_EQ(MakeDirectory(path("dir"), 0755), EEXIST);
  // One level is made per call, so a missing parent is an error and is not created.
  EXPECT_EQ(MakeDirectory(path("absent/below"), 0755), ENOENT);
  ASSERT_EQ(StatPath(path("dir"), info, false), 0);
  EXPECT_EQ(info.type, Type::Directory);

  { std::ofstream(root_ / "a", std::ios::binary) << "first"; }
  { std::ofstream(root_ / "b", std::ios::binary) << "second"; }
  ASSERT_EQ(RenamePath(path("b"), path("a")), 0);
  EXPECT_EQ(contentOf(root_ / "a"), "second");
  EXPECT_EQ(RenamePath(path("b"), path("a")), ENOENT);
  EXPECT_EQ(RemovePath(path("a")), 0);
  EXPECT_EQ(RemovePath(path("a")), ENOENT);

  // Starts at 0 so that the check below proves a figure was written.
  std::uint64_t free = 0;
  ASSERT_EQ(FreeSpace(Utf8(root_), free), 0);
  EXPECT_GT(free, 0u);
  EXPECT_EQ(FreeSpace(path("absent/deeper"), free), ENOENT);
}

}  // namespace
}  // namespace sdk::platform
