#include "plugin/utils/unzip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/i18n/i18n.h"
#include "plugin/utils/zip_archive.h"

namespace plugin::utils {
namespace {

namespace fs = std::filesystem;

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

TEST_F(UnzipTest, FileNamesOf150BytesAreTooLong) {
  const std::string fits(149, 'a');
  const std::string tooLong = "dir/" + std::string(146, 'b');
  ASSERT_EQ(tooLong.size(), 150u);
  WriteArchive(archive_, {{fits, "ok"},
                          {std::string(200, 'd') + "/", ""},  // directories have no limit
                          {tooLong, "never"},
                          {"after.txt", "never"}});
  ASSERT_TRUE(i18n::InitWithLocaleForTesting("en_US"));
  auto status = Unzip(archive_, out_.string());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Message(), tooLong + " name is too long");
  EXPECT_EQ(ReadFile(out_ / fits), "ok");
  EXPECT_TRUE(fs::is_directory(out_ / std::string(200, 'd')));
  EXPECT_FALSE(fs::exists(out_ / "dir"));
  EXPECT_FALSE(fs::exists(out_ / "after.txt"));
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

TEST_F(UnzipTest, EntriesOutsideTheTargetAreRefused) {
  const std::string absolute = (root_ / "absolute.txt").string();
  for (const std::string& name :
       {std::string("../escape.txt"), std::string("MySDK/../../escape.txt"), absolute,
        std::string("..\\escape.txt"), std::string("MySDK\\README.md"),
        std::string("C:/escape.txt"), std::string("c:escape.txt"), std::string("../outside/")}) {
    SCOPED_TRACE(name);
    fs::remove_all(out_);
    ExtractResult result = Extract({{"first.txt", "kept"}, {name, "evil"}, {"last.txt", "never"}});
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused);
    EXPECT_EQ(result.entry, name);
    // Earlier entries stay; nothing is written for this entry or after it.
    EXPECT_EQ(Listing(out_), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(Listing(root_), (std::vector<std::string>{"MySDK.zip", "out", "out/first.txt"}));

    auto status = Unzip(archive_, out_.string());
    ASSERT_TRUE(status);
    EXPECT_NE(status->Message().find(name), std::string::npos) << status->Message();
  }
}

TEST_F(UnzipTest, SymbolicLinkEntryIsRefused) {
  ExtractResult result = Extract({{"MySDK/link", "/etc/passwd", 0120777}});
  EXPECT_EQ(result.kind, ExtractResult::Kind::Refused);
  EXPECT_EQ(result.entry, "MySDK/link");
  struct stat st {};
  EXPECT_NE(::lstat((out_ / "MySDK/link").c_str(), &st), 0);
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

TEST_F(UnzipTest, EmptyArchiveWritesNothing) {
  ASSERT_TRUE(Extract({}).ok());
  EXPECT_FALSE(fs::exists(out_));
}

// A damaged entry must not replace the good file of an earlier run, and must
// leave no half-written file behind.
TEST_F(UnzipTest, ChecksumMismatchKeepsTheOldFile) {
  fs::create_directories(out_ / "MySDK");
  std::ofstream(out_ / "MySDK/README.md") << "from the previous run";
  const std::string marker = "CONTENT-THAT-WILL-BE-DAMAGED-0123456789";
  WriteArchive(archive_, {{"MySDK/README.md", marker, std::nullopt, true}});
  std::string bytes = ReadFile(archive_);
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] ^= 0x20;
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes;

  ExtractResult result = ExtractArchive(archive_, out_.string());
  EXPECT_EQ(result.kind, ExtractResult::Kind::Failed);
  EXPECT_EQ(result.entry, "MySDK/README.md");
  EXPECT_NE(result.detail.find("CRC"), std::string::npos) << result.detail;
  EXPECT_EQ(ReadFile(out_ / "MySDK/README.md"), "from the previous run");
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md"}));
  EXPECT_TRUE(Unzip(archive_, out_.string()));
}

TEST_F(UnzipTest, ArchivesThatCannotBeOpened) {
  WriteArchive(archive_, {{"MySDK/README.md", std::string(4096, 'r')}});
  std::string bytes = ReadFile(archive_);
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  EXPECT_EQ(ExtractArchive(archive_, out_.string()).kind, ExtractResult::Kind::CannotOpen);

  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << "<html>404 Not Found</html>";
  EXPECT_EQ(ExtractArchive(archive_, out_.string()).kind, ExtractResult::Kind::CannotOpen);

  ExtractResult missing = ExtractArchive((root_ / "missing.zip").string(), out_.string());
  EXPECT_EQ(missing.kind, ExtractResult::Kind::CannotOpen);
  EXPECT_NE(missing.detail.find("missing.zip"), std::string::npos) << missing.detail;
  EXPECT_TRUE(Unzip((root_ / "missing.zip").string(), out_.string()));

  EXPECT_FALSE(fs::exists(out_));
}

// Damage to the structures the reader walks: each ends in an orderly failure,
// and a broken directory is found before anything is written.
TEST_F(UnzipTest, DamagedStructuresFailCleanly) {
  const std::string text = std::string(3000, 'z') + "the end";
  struct Case {
    const char* what;
    bool stored;
    std::function<void(std::string&)> damage;
    ExtractResult::Kind kind;
    const char* detail;
  };
  auto at = [](std::string& bytes, const char* signature) {
    size_t found = bytes.find(std::string(signature, 4));
    EXPECT_NE(found, std::string::npos) << signature;
    return found;
  };
  auto put16 = [](std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
  };
  const std::vector<Case> cases = {
      {"unsupported method", true,
       [&](std::string& b) {
         put16(b, at(b, "PK\x03\x04") + 8, 12);
         put16(b, at(b, "PK\x01\x02") + 10, 12);
       },
       ExtractResult::Kind::Failed, "not supported"},
      {"encrypted", true, [&](std::string& b) { put16(b, at(b, "PK\x01\x02") + 8, 1); },
       ExtractResult::Kind::Failed, "encrypted"},
      {"garbled deflate data", false,
       [&](std::string& b) {
         for (size_t i = at(b, "PK\x03\x04") + 40; i < at(b, "PK\x01\x02") - 2; ++i) b[i] ^= 0x5A;
       },
       ExtractResult::Kind::Failed, ""},
      {"shorter than recorded", true,
       [&](std::string& b) { put16(b, at(b, "PK\x01\x02") + 24, 100); },
       ExtractResult::Kind::Failed, "longer than recorded"},
      {"one entry more than the directory holds", true,
       [&](std::string& b) {
         size_t end = at(b, "PK\x05\x06");
         put16(b, end + 8, 3);
         put16(b, end + 10, 3);
       },
       ExtractResult::Kind::CannotOpen, "central directory"},
      {"directory outside the file", true,
       [&](std::string& b) { b[at(b, "PK\x05\x06") + 19] = 0x40; }, ExtractResult::Kind::CannotOpen,
       "central directory"},
      {"local header elsewhere", true, [&](std::string& b) { b[at(b, "PK\x01\x02") + 42] = 5; },
       ExtractResult::Kind::Failed, "local header"},
      // The file system would take the name as far as the NUL: "MySDK".
      {"name holding a NUL byte", true,
       [&](std::string& b) { b[at(b, "PK\x01\x02") + 46 + 5] = 0; }, ExtractResult::Kind::Refused,
       ""},
      {"bytes after the end record", true, [&](std::string& b) { b += "trailing"; },
       ExtractResult::Kind::CannotOpen, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    WriteArchive(archive_, {{"MySDK/a.txt", text, std::nullopt, c.stored},
                            {"MySDK/b.txt", text, std::nullopt, c.stored}});
    std::string bytes = ReadFile(archive_);
    c.damage(bytes);
    std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes;
    ExtractResult result = ExtractArchive(archive_, out_.string());
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
    if (c.kind == ExtractResult::Kind::CannotOpen) {
      EXPECT_FALSE(fs::exists(out_));
    }
    if (c.kind == ExtractResult::Kind::Refused) {
      EXPECT_FALSE(fs::exists(out_ / "MySDK"));
    }
    EXPECT_FALSE(fs::exists(out_ / "MySDK/b.txt"));
  }
}

// Archives beyond 4 GiB or 65535 entries keep their real sizes and offsets
// in ZIP64 records; this one is small but written that way.
std::string Zip64Archive(const std::string& name, const std::string& data, bool withExtra) {
  auto le = [](uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string zip;
  zip += le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(crc, 4);
  zip += le(data.size(), 4) + le(data.size(), 4) + le(name.size(), 2) + le(0, 2) + name + data;
  const uint64_t directory = zip.size();
  const std::string extra =
      withExtra ? le(1, 2) + le(24, 2) + le(data.size(), 8) + le(data.size(), 8) + le(0, 8) : "";
  zip += le(0x02014b50, 4) + le((3 << 8) | 45, 2) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 4);
  zip += le(crc, 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(name.size(), 2);
  zip += le(extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0100644u << 16, 4);
  zip += le(0xFFFFFFFF, 4) + name + extra;
  const uint64_t directorySize = zip.size() - directory;
  const uint64_t record = zip.size();
  zip += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4);
  zip += le(1, 8) + le(1, 8) + le(directorySize, 8) + le(directory, 8);
  zip += le(0x07064b50, 4) + le(0, 4) + le(record, 8) + le(1, 4);
  zip += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2);
  zip += le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(0, 2);
  return zip;
}

TEST_F(UnzipTest, Zip64RecordsGiveSizesAndOffsets) {
  std::ofstream(archive_, std::ios::binary) << Zip64Archive("MySDK/go.mod", "module x\n", true);
  ASSERT_TRUE(ExtractArchive(archive_, out_.string()).ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/go.mod"), "module x\n");

  fs::remove_all(out_);
  std::ofstream(archive_, std::ios::binary | std::ios::trunc)
      << Zip64Archive("MySDK/go.mod", "module x\n", false);
  EXPECT_EQ(ExtractArchive(archive_, out_.string()).kind, ExtractResult::Kind::CannotOpen);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(UnzipTest, FileWhereADirectoryIsNeeded) {
  fs::create_directories(out_);
  std::ofstream(out_ / "MySDK") << "a file, not a directory";
  ExtractResult result = Extract({{"MySDK/README.md", "x"}});
  EXPECT_EQ(result.kind, ExtractResult::Kind::Failed);
  EXPECT_EQ(ReadFile(out_ / "MySDK"), "a file, not a directory");
}

}  // namespace
}  // namespace plugin::utils
