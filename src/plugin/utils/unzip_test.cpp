#include "plugin/utils/unzip.h"

// The extractor's tests that need POSIX (modes, umask, links on disk,
// signals, file size limits, free space); the rest are in
// unzip_portable_test.cpp, built for Windows too.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/zip_writer.h"
#include "plugin/utils/zip_archive.h"
#include "sdk/platform/testing/stored_zip.h"

namespace plugin::utils {
namespace {

namespace fs = std::filesystem;
using sdk::platform::testing::le;

struct Entry {
  std::string name;
  std::string data{};
  std::optional<uint32_t> unixMode{};  // type and permission bits as stat() gives them
  bool stored = false;                 // no compression, so the test can damage the bytes
};

// Writes a ZIP archive with libzip, entries in the order given. A name ending
// in "/" is a directory entry.
void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  if (entries.empty()) {
    // libzip writes no file for an archive without entries: the end record alone.
    std::ofstream(path, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    return;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const Entry& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
      if (index < 0) zip_source_free(source);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    const auto i = static_cast<zip_uint64_t>(index);
    if (e.stored) {
      ASSERT_EQ(zip_set_file_compression(archive, i, ZIP_CM_STORE, 0), 0);
    }
    if (e.unixMode) {
      ASSERT_EQ(zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, *e.unixMode << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

mode_t Permissions(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class UnzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantle-unzip-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    archive_ = (root_ / "MySDK.zip").string();
    out_ = root_ / "out";
    // Modes below are what a user with the usual umask gets.
    oldUmask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldUmask_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  ExtractResult Extract(const std::vector<Entry>& entries) {
    WriteArchive(archive_, entries);
    return ExtractArchive(archive_, out_.string());
  }

  fs::path root_;
  std::string archive_;
  fs::path out_;
  mode_t oldUmask_ = 0;
};

TEST_F(UnzipTest, DirectoryEntryThenFile) {
  WriteArchive(archive_, {{"MySDK/", ""}, {"MySDK/README.md", "# My SDK\n"}});
  ASSERT_FALSE(Unzip(archive_, out_.string()));
  EXPECT_TRUE(fs::is_directory(out_ / "MySDK"));
  EXPECT_EQ(Permissions(out_ / "MySDK"), 0755u);
  EXPECT_EQ(ReadFile(out_ / "MySDK/README.md"), "# My SDK\n");
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md"}));
}

TEST_F(UnzipTest, ParentsOfFilesAreCreatedWithoutDirectoryEntries) {
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(Extract({{"MySDK/src/api/client.go", "package api\n"},
                       {"MySDK/big.bin", big},
                       {"MySDK/src/./x/../model.go", "package src\n"},
                       {"empty.txt", ""}})
                  .ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/src/api/client.go"), "package api\n");
  EXPECT_EQ(ReadFile(out_ / "MySDK/big.bin"), big);
  EXPECT_EQ(ReadFile(out_ / "MySDK/src/model.go"), "package src\n");
  EXPECT_TRUE(fs::is_regular_file(out_ / "empty.txt"));
  EXPECT_EQ(Permissions(out_ / "MySDK/src/api"), 0755u);
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/big.bin", "MySDK/src",
                                                     "MySDK/src/api", "MySDK/src/api/client.go",
                                                     "MySDK/src/model.go", "empty.txt"}));
}

TEST_F(UnzipTest, ExistingFileIsOverwrittenAndKeepsItsPermissions) {
  fs::create_directories(out_ / "MySDK");
  std::ofstream(out_ / "MySDK/README.md") << "an older and longer text than the new one";
  ASSERT_EQ(::chmod((out_ / "MySDK/README.md").c_str(), 0600), 0);
  std::ofstream(out_ / "notes.txt") << "the user's own file";

  ASSERT_TRUE(Extract({{"MySDK/", ""}, {"MySDK/README.md", "new", 0100644}}).ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/README.md"), "new");
  EXPECT_EQ(Permissions(out_ / "MySDK/README.md"), 0600u);
  EXPECT_EQ(ReadFile(out_ / "notes.txt"), "the user's own file");
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md", "notes.txt"}));
}

TEST_F(UnzipTest, RecordedModesWithoutSpecialBits) {
  ASSERT_TRUE(Extract({{"setuid", "x", 0104755},
                       {"setgid", "x", 0102750},
                       {"sticky", "x", 0101777},
                       {"private", "x", 0100600},
                       {"unrecorded", "x", 0100000},
                       {"attributes-say-directory", "", 040700}})
                  .ok());
  EXPECT_EQ(Permissions(out_ / "setuid"), 0755u);
  EXPECT_EQ(Permissions(out_ / "setgid"), 0750u);
  EXPECT_EQ(Permissions(out_ / "sticky"), 0755u);
  EXPECT_EQ(Permissions(out_ / "private"), 0600u);
  EXPECT_EQ(Permissions(out_ / "unrecorded"), 0644u);
  EXPECT_TRUE(fs::is_directory(out_ / "attributes-say-directory"));
  EXPECT_EQ(Permissions(out_ / "attributes-say-directory"), 0755u);
}

// A ZIP64 archive of deflated entries whose records, local and central
// alike, declare `size` as what each unpacks to, whatever the data holds.
struct Declared {
  std::string name;
  std::string data;
  uint64_t size;
};

std::string DeclaredArchive(const std::vector<Declared>& entries) {
  std::string zip;
  std::string directory;
  for (const Declared& e : entries) {
    const std::string packed = emulator::RawDeflate(e.data, 6);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const uint64_t offset = zip.size();
    zip += le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(crc, 4);
    zip += le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(e.name.size(), 2) + le(20, 2) + e.name;
    zip += le(1, 2) + le(16, 2) + le(e.size, 8) + le(packed.size(), 8) + packed;
    directory += le(0x02014b50, 4) + le((3 << 8) | 45, 2) + le(45, 2) + le(0, 2) + le(8, 2);
    directory += le(0, 4) + le(crc, 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4);
    directory += le(e.name.size(), 2) + le(28, 2) + le(0, 2) + le(0, 2) + le(0, 2);
    directory += le(0100644u << 16, 4) + le(0xFFFFFFFF, 4) + e.name;
    directory += le(1, 2) + le(24, 2) + le(e.size, 8) + le(packed.size(), 8) + le(offset, 8);
  }
  const uint64_t directoryOffset = zip.size();
  zip += directory;
  const uint64_t record = zip.size();
  zip += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4);
  zip += le(entries.size(), 8) + le(entries.size(), 8) + le(directory.size(), 8);
  zip += le(directoryOffset, 8);
  zip += le(0x07064b50, 4) + le(0, 4) + le(record, 8) + le(1, 4);
  zip += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2);
  zip += le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(0, 2);
  return zip;
}

// What the entries unpack to is weighed against the free space before the
// first byte is written; the records that declare it are otherwise sound.
TEST_F(UnzipTest, ArchiveThatCannotFitWritesNothing) {
  const std::string text = "package main\n\nfunc main() {}\n";
  std::ofstream(archive_, std::ios::binary | std::ios::trunc)
      << DeclaredArchive({{"MySDK/main.go", text, text.size()}});
  ASSERT_TRUE(ExtractArchive(archive_, out_.string()).ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/main.go"), text);
  fs::remove_all(out_);

  struct statvfs space {};
  ASSERT_EQ(::statvfs(root_.c_str(), &space), 0);
  const uint64_t free = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
  };
  const std::vector<Case> cases = {
      {"one entry of an exabyte", {uint64_t{1} << 60}},
      {"entries that each fit but not together", {free / 4 * 3, free / 4 * 3}},
      {"sizes that add up past 64 bits", {uint64_t{1} << 63, uint64_t{1} << 63, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Declared> entries;
    for (uint64_t size : c.sizes) {
      entries.push_back({"MySDK/" + std::to_string(entries.size()) + ".bin", text, size});
    }
    std::ofstream(archive_, std::ios::binary | std::ios::trunc) << DeclaredArchive(entries);
    ExtractResult result = ExtractArchive(archive_, out_.string());
    EXPECT_EQ(result.kind, ExtractResult::Kind::NoRoom);
    EXPECT_NE(result.detail.find(out_.string()), std::string::npos) << result.detail;
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(Unzip(archive_, out_.string()));
  }
}

// A link already below the target, where an entry's way leads, would take
// the writes elsewhere: the entry is refused and nothing is written there.
TEST_F(UnzipTest, LinksBelowTheTargetAreNotFollowed) {
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    const char* link;   // below the target
    fs::path pointsTo;  // relative to the root
    std::vector<Entry> entries;
    const char* refused;  // the entry refused
  };
  const std::vector<Case> cases = {
      {"MySDK", elsewhere, {{"MySDK/README.md", "x"}}, "MySDK/README.md"},
      {"MySDK", elsewhere, {{"MySDK/", ""}, {"MySDK/README.md", "x"}}, "MySDK/"},
      {"MySDK/src",
       elsewhere,
       {{"MySDK/README.md", "x"}, {"MySDK/src/a.go", "x"}},
       "MySDK/src/a.go"},
      {"MySDK/src", elsewhere, {{"MySDK/src/api/", ""}}, "MySDK/src/api/"},
      {"MySDK", root_ / "missing", {{"MySDK/README.md", "x"}}, "MySDK/README.md"},
      {"MySDK", elsewhere / "file", {{"MySDK/README.md", "x"}}, "MySDK/README.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.pointsTo.string() + " for " + c.refused);
    fs::remove_all(out_);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "file") << "the user's";
    fs::create_directories((out_ / c.link).parent_path());
    fs::create_directory_symlink(c.pointsTo, out_ / c.link);

    ExtractResult result = Extract(c.entries);
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused);
    EXPECT_EQ(result.entry, c.refused);
    EXPECT_NE(result.detail.find("symbolic link"), std::string::npos) << result.detail;
    EXPECT_EQ(Listing(elsewhere), std::vector<std::string>{"file"});
    EXPECT_EQ(ReadFile(elsewhere / "file"), "the user's");
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    EXPECT_TRUE(fs::is_symlink(out_ / c.link));
    EXPECT_TRUE(Unzip(archive_, out_.string()));
  }
}

// The target, as the user names it, may be a link; and a link where a file
// goes is replaced by the file, never written through.
TEST_F(UnzipTest, TargetMayBeALinkAndLinksInAFilesPlaceAreReplaced) {
  const fs::path real = root_ / "real";
  fs::create_directories(real / "MySDK");
  fs::create_directory_symlink(real, out_);
  std::ofstream(root_ / "victim") << "the user's";
  fs::create_symlink(root_ / "victim", real / "MySDK/README.md");

  ASSERT_TRUE(Extract({{"MySDK/README.md", "# My SDK\n"}, {"MySDK/src/a.go", "package a\n"}}).ok());
  EXPECT_TRUE(fs::is_symlink(out_));
  EXPECT_FALSE(fs::is_symlink(real / "MySDK/README.md"));
  EXPECT_EQ(ReadFile(real / "MySDK/README.md"), "# My SDK\n");
  EXPECT_EQ(ReadFile(real / "MySDK/src/a.go"), "package a\n");
  EXPECT_EQ(ReadFile(root_ / "victim"), "the user's");
}

// The signal that stands for the user's Ctrl-C, sent from the handler of
// SIGXFSZ: a write past the file size limit raises that one, so the signal
// lands while a file is on its way out of the archive.
int signalToSend = 0;
extern "C" void sendSignal(int) { ::kill(::getpid(), signalToSend); }

// Runs in a death-test child, which starts from the default handling of the
// three signals whatever the test runner does with them.
void extractUntilSignalled(const std::string& archive, const std::string& out, int signal) {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
  signalToSend = signal;
  ::signal(SIGXFSZ, sendSignal);
  const struct rlimit limit = {64 * 1024, 64 * 1024};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(9);
  ExtractArchive(archive, out);
  ::_exit(10);  // not reached: the signal ends the process
}

TEST_F(UnzipTest, SignalMidExtractionLeavesNoTemporaryFile) {
  std::string blob(1 << 20, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 11);
  WriteArchive(archive_, {{"MySDK/README.md", "# My SDK\n"}, {"MySDK/blob.bin", blob}});
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove_all(out_);
    EXPECT_EXIT(extractUntilSignalled(archive_, out_.string(), signal),
                ::testing::KilledBySignal(signal), "");
    // What came out whole stays; the file on its way leaves nothing.
    EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md"}));
  }
}

}  // namespace
}  // namespace plugin::utils
