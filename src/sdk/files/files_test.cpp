#include "sdk/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sdk/configuration/testing.h"
#include "sdk/files/testing.h"

namespace sdk::files {
namespace {

using sdk::testing::ListDir;
using sdk::testing::ModeOf;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

TEST(FileExists, ReportsFilesAndDirectoriesAndNothingElse) {
  ScopedTempDir tmp;
  WriteText(tmp / "file", "x");
  EXPECT_TRUE(FileExists(tmp.path()));
  EXPECT_TRUE(FileExists(tmp / "file"));
  EXPECT_FALSE(FileExists(tmp / "missing"));
  EXPECT_FALSE(FileExists(tmp / "file/below"));  // not examinable: a file is no directory
}

TEST(ReadFile, TellsMissingFilesApart) {
  ScopedTempDir tmp;
  WriteText(tmp / "a", "hello");
  auto ok = ReadFile(tmp / "a");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "hello");

  auto missing = ReadFile(tmp / "b");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotExist());
  EXPECT_NE(missing.error().Message().find(tmp / "b"), std::string::npos);

  auto dir = ReadFile(tmp.path());
  ASSERT_FALSE(dir);
  EXPECT_FALSE(dir.error().IsNotExist());
}

TEST(ReadFile, ReadsWholeFilesOfEverySize) {
  ScopedTempDir tmp;
  // Around the first guess for files that state no size, and well past it.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{300000}}) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 % 251);
    WriteText(tmp / "f", text);
    auto got = ReadFile(tmp / "f");
    ASSERT_TRUE(got) << size;
    EXPECT_EQ(*got, text) << size;
  }

  // A FIFO states no size: the text grows as it comes.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const std::string sent(10000, 'x');
  std::thread writer([&] { WriteText(tmp / "fifo", sent); });
  auto got = ReadFile(tmp / "fifo");
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, sent);
}

TEST(RegularFileSize, RefusesAnythingButARegularFileAtOnce) {
  ScopedTempDir tmp;
  WriteText(tmp / "doc", "openapi: 3.0.0\n");
  ASSERT_EQ(::symlink((tmp / "doc").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  testing::LateFIFOWriter writer(tmp / "fifo");

  struct Case {
    std::string path;
    std::optional<std::string> content;  // or the refusal
  };
  const Case cases[] = {
      {tmp / "doc", "openapi: 3.0.0\n"},
      {tmp / "link", "openapi: 3.0.0\n"},  // a link to a regular file is read
      {tmp.path(), std::nullopt},
      {tmp / "fifo", std::nullopt},
      {"/dev/null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = RegularFileSize(c.path);
    if (c.content) {
      ASSERT_TRUE(read) << c.path << ": " << read.error().Message();
      EXPECT_EQ(*read, c.content->size());
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error().Message(), "read " + c.path + ": not a regular file");
      EXPECT_FALSE(read.error().IsNotExist());
    }
  }

  // Other failures read as ReadFile's.
  auto missing = RegularFileSize(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotExist());
  EXPECT_EQ(missing.error().Message(), "open " + (tmp / "missing") + ": no such file or directory");
}

TEST(MkdirAll, CreatesAncestorsWithModeAndAcceptsExisting) {
  ::umask(022);
  ScopedTempDir tmp;
  EXPECT_FALSE(MkdirAll(tmp / "a/b/c", 0700));
  EXPECT_EQ(ModeOf(tmp / "a"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b/c"), 0700u);
  EXPECT_FALSE(MkdirAll(tmp / "a/b/c/", 0700));

  WriteText(tmp / "f", "");
  EXPECT_TRUE(MkdirAll(tmp / "f", 0700));
  EXPECT_TRUE(MkdirAll(tmp / "f/sub", 0700));
}

TEST(WriteFileAtomically, NewFileGetsModeAndNoTemporaryStays) {
  ::umask(022);
  ScopedTempDir tmp;
  ASSERT_FALSE(WriteFileAtomically(tmp / "config.json", "{}", 0600));
  EXPECT_EQ(ReadText(tmp / "config.json"), "{}");
  EXPECT_EQ(ModeOf(tmp / "config.json"), 0600u);
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteFileAtomically, ReplacedFileKeepsItsMode) {
  ScopedTempDir tmp;
  WriteText(tmp / "f", "old content that is longer");
  ::chmod((tmp / "f").c_str(), 0640);
  ASSERT_FALSE(WriteFileAtomically(tmp / "f", "new", 0600));
  EXPECT_EQ(ReadText(tmp / "f"), "new");
  EXPECT_EQ(ModeOf(tmp / "f"), 0640u);
}

TEST(WriteFileAtomically, FollowsASymbolicLink) {
  ScopedTempDir tmp;
  std::filesystem::create_directories(tmp / "real");
  WriteText(tmp / "real/config.json", "old");
  std::filesystem::create_symlink(tmp / "real/config.json", tmp / "link.json");

  ASSERT_FALSE(WriteFileAtomically(tmp / "link.json", "new", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "link.json"));
  EXPECT_EQ(ReadText(tmp / "real/config.json"), "new");
}

// A download replaces a link in its place: the file the link names is
// neither written nor asked for its permissions.
TEST(AtomicFile, ReplacesALinkWhenAsked) {
  ::umask(022);
  ScopedTempDir tmp;
  WriteText(tmp / "victim", "the user's");
  ::chmod((tmp / "victim").c_str(), 0600);
  std::filesystem::create_symlink(tmp / "victim", tmp / "sdk.zip");

  auto file = AtomicFile::Create(tmp / "sdk.zip", 0644, Links::Replace);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->TargetPath(), tmp / "sdk.zip");
  ASSERT_FALSE(file->Write("PK"));
  ASSERT_FALSE(file->Commit());
  EXPECT_FALSE(std::filesystem::is_symlink(tmp / "sdk.zip"));
  EXPECT_EQ(ReadText(tmp / "sdk.zip"), "PK");
  EXPECT_EQ(ModeOf(tmp / "sdk.zip"), 0644u);
  EXPECT_EQ(ReadText(tmp / "victim"), "the user's");
  EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"sdk.zip", "victim"}));
}

TEST(WriteFileAtomically, FailureLeavesTargetAndDirectoryClean) {
  ScopedTempDir tmp;
  EXPECT_TRUE(WriteFileAtomically(tmp / "missing-dir/f", "x", 0600));
  EXPECT_FALSE(FileExists(tmp / "missing-dir"));

  // A directory in the target's place cannot be replaced by a file.
  std::filesystem::create_directories(tmp / "taken");
  auto err = WriteFileAtomically(tmp / "taken", "x", 0600);
  ASSERT_TRUE(err);
  EXPECT_NE(err->Message().find("taken"), std::string::npos);
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, TargetAppearsOnlyOnCommit) {
  ScopedTempDir tmp;
  WriteText(tmp / "sdk.zip", "previous");
  {
    auto file = AtomicFile::Create(tmp / "sdk.zip", 0644);
    ASSERT_TRUE(file);
    ASSERT_FALSE(file->Write("part one, "));
    ASSERT_FALSE(file->Write("part two"));
    EXPECT_EQ(ReadText(tmp / "sdk.zip"), "previous");
    EXPECT_TRUE(FileExists(file->TempPath()));
    ASSERT_FALSE(file->Commit());
    EXPECT_FALSE(FileExists(file->TempPath()));
    EXPECT_TRUE(file->Write("late"));  // closed after commit
  }
  EXPECT_EQ(ReadText(tmp / "sdk.zip"), "part one, part two");
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"sdk.zip"});
}

TEST(AtomicFile, DroppedWithoutCommitRemovesTemporary) {
  ScopedTempDir tmp;
  WriteText(tmp / "sdk.zip", "previous");
  std::string temp;
  {
    auto file = AtomicFile::Create(tmp / "sdk.zip", 0644);
    ASSERT_TRUE(file);
    temp = file->TempPath();
    ASSERT_FALSE(file->Write("half"));
    AtomicFile moved = std::move(*file);  // ownership moves, no early removal
    EXPECT_TRUE(FileExists(temp));
  }
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(ReadText(tmp / "sdk.zip"), "previous");
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"sdk.zip"});
}

// Runs in a death-test child: whatever the test runner does with the three
// signals, the child starts from their default handling.
void writeHalfAndRaise(const std::string& dir, int signal) {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
  auto done = AtomicFile::Create(dir + "/done.json", 0600);
  auto half = AtomicFile::Create(dir + "/sdk.zip", 0644);
  if (!done || !half || done->Write("{}") || done->Commit() || half->Write("half")) ::_exit(9);
  ::raise(signal);
  ::_exit(10);  // not reached: the signal ends the process
}

TEST(AtomicFile, SignalRemovesUnfinishedTemporaries) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ScopedTempDir tmp;
    WriteText(tmp / "sdk.zip", "previous");
    EXPECT_EXIT(writeHalfAndRaise(tmp.path(), signal), ::testing::KilledBySignal(signal), "")
        << signal;
    // The finished write stays, the unfinished one is gone, the old archive untouched.
    EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"done.json", "sdk.zip"})) << signal;
    EXPECT_EQ(ReadText(tmp / "sdk.zip"), "previous") << signal;
  }
}

// A signal that comes the moment a temporary file appears still takes it:
// no instant passes between the create and the mark. The writer creates and
// drops temporaries in a loop; the test ends it by SIGTERM as soon as one is
// seen, at whatever point of the loop that lands, many times over.
TEST(AtomicFile, SignalRightAfterTheCreateLeavesNothing) {
  for (int round = 0; round < 50; ++round) {
    ScopedTempDir tmp;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tmp.path().c_str(), IN_CREATE), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      for (;;) {
        auto file = AtomicFile::Create(tmp / "sdk.zip", 0644);
        if (!file) ::_exit(9);
      }
    }
    // A writer that fails before its first file must not hang the test.
    pollfd ready{watch, POLLIN, 0};
    char events[4096];
    const bool created = ::poll(&ready, 1, 10000) == 1 && ::read(watch, events, sizeof events) > 0;
    ::kill(writer, SIGTERM);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::close(watch);
    ASSERT_TRUE(created);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ASSERT_EQ(ListDir(tmp.path()), std::vector<std::string>{}) << "round " << round;
  }
}

TEST(AtomicFile, SignalsThatTheProgramTakesCareOfAreLeftToIt) {
  ScopedTempDir tmp;
  auto keepsDispositions = [&tmp] {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_DFL);
    auto file = AtomicFile::Create(tmp / "sdk.zip", 0644);
    struct sigaction term {};
    struct sigaction interrupt {};
    ::sigaction(SIGTERM, nullptr, &term);
    ::sigaction(SIGINT, nullptr, &interrupt);
    const bool ignoredStays = term.sa_handler == SIG_IGN;
    const bool defaultTaken = interrupt.sa_handler != SIG_DFL;
    ::_exit(file && ignoredStays && defaultTaken ? 3 : 4);
  };
  EXPECT_EXIT(keepsDispositions(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace sdk::files
