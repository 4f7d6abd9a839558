#include "plugin/utils/unzip.h"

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
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/zip_writer.h"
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
    ExtractResult result = Extract({{"first.txt", "never"}, {name, "evil"}, {"last.txt", "never"}});
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused);
    EXPECT_EQ(result.entry, name);
    // Refused before anything is written, the entries before it included.
    EXPECT_EQ(Listing(root_), std::vector<std::string>{"MySDK.zip"});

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

// Every entry is looked at before the first is written: an archive that
// holds one entry that may not be unpacked, wherever it stands, leaves the
// target as it was. A directory entry with data is such an entry; a
// deflated empty one holds the two bytes of an empty stream and is fine.
TEST_F(UnzipTest, RefusedEntriesAnywhereLeaveTheTargetUntouched) {
  struct Case {
    const char* what;
    emulator::ZipEntry entry;
  };
  const std::vector<Case> cases = {
      {"climbs out by backslashes", {"Pets\\..\\..\\x", "evil"}},
      {"climbs out", {"Pets/../../x", "evil"}},
      {"absolute", {"/tmp/x", "evil"}},
      {"symbolic link", {"Pets/link", "/etc/passwd", 0120777}},
      {"names the target", {"Pets/..", "evil"}},
      {"directory with stored data", {"Pets/docs/", "hidden content"}},
      {"directory by its mode, deflated data", {"Pets/docs", "hidden content", 040755, true}},
      {"empty directory with one byte stored", {"Pets/docs", "x", 040755, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    {
      emulator::ZipFileWriter writer(archive_);
      writer.Add({"Pets/ok.txt", "never written"});
      writer.Add({"Pets/sub/", ""});
      writer.Add(c.entry);
      writer.Add({"Pets/last.txt", "never written"});
      writer.Finish();
    }
    ExtractResult result = ExtractArchive(archive_, out_.string());
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused) << result.detail;
    EXPECT_EQ(result.entry, c.entry.name);
    EXPECT_EQ(Listing(root_), std::vector<std::string>{"MySDK.zip"});
    EXPECT_TRUE(Unzip(archive_, out_.string()));
    EXPECT_FALSE(fs::exists(out_));
  }

  // Directories without data, stored or as an empty deflate stream.
  {
    emulator::ZipFileWriter writer(archive_);
    writer.Add({"Pets/", ""});
    writer.Add({"Pets/docs", "", 040755, true});
    writer.Add({"Pets/docs/a.txt", "a"});
    writer.Finish();
  }
  ASSERT_TRUE(ExtractArchive(archive_, out_.string()).ok());
  EXPECT_EQ(ReadFile(out_ / "Pets/docs/a.txt"), "a");
  EXPECT_TRUE(fs::is_directory(out_ / "Pets/docs"));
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
         const size_t local = at(b, "PK\x03\x04");
         const size_t next = b.find("PK\x03\x04", local + 4);
         for (size_t i = local + 42; i < next - 2; ++i) b[i] ^= 0x5A;
       },
       ExtractResult::Kind::Failed, ""},
      // Both records agree on the wrong size.
      {"shorter than recorded", true,
       [&](std::string& b) {
         put16(b, at(b, "PK\x03\x04") + 22, 100);
         put16(b, at(b, "PK\x01\x02") + 24, 100);
       },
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
       ExtractResult::Kind::CannotOpen, "local header"},
      // The file system would take the name as far as the NUL: "MySDK".
      {"name holding a NUL byte", true,
       [&](std::string& b) {
         b[at(b, "PK\x03\x04") + 30 + 5] = 0;
         b[at(b, "PK\x01\x02") + 46 + 5] = 0;
       },
       ExtractResult::Kind::Refused, ""},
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

// `value` as `bytes` little-endian bytes, as ZIP records hold numbers.
std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// Archives beyond 4 GiB or 65535 entries keep their real sizes and offsets
// in ZIP64 records; this one is small but written that way.
std::string Zip64Archive(const std::string& name, const std::string& data, bool withExtra) {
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

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An archive (no ZIP64 records, no comment) taken apart at its directory, so
// that a test can repeat, rename or reorder the records and put it together.
struct Layout {
  std::string front;  // local headers and data
  std::vector<std::string> records;
  std::string end;

  explicit Layout(const std::string& zip) {
    end = zip.substr(zip.size() - 22);
    EXPECT_EQ(Get32(end, 0), 0x06054b50u);
    const size_t directory = Get32(end, 16);
    front = zip.substr(0, directory);
    for (size_t at = directory; at < zip.size() - 22;) {
      const size_t length = 46 + (Get32(zip, at + 28) & 0xFFFF) + (Get32(zip, at + 30) & 0xFFFF) +
                            (Get32(zip, at + 32) & 0xFFFF);
      records.push_back(zip.substr(at, length));
      at += length;
    }
  }

  std::string Join() const {
    std::string zip = front;
    for (const std::string& record : records) zip += record;
    std::string tail = end;
    const uint32_t count = static_cast<uint32_t>(records.size());
    Put32(tail, 8, count | count << 16);
    Put32(tail, 12, static_cast<uint32_t>(zip.size() - front.size()));
    return zip + tail;
  }
};

void Rename(std::string& record, const std::string& name) {
  ASSERT_EQ(Get32(record, 28) & 0xFFFF, name.size());
  record.replace(46, name.size(), name);
}

// One stretch of data listed several times unpacks to several times its
// size: a few megabytes of archive become gigabytes. Such an archive, or one
// whose records say otherwise than the local headers, is not unpacked at all.
TEST_F(UnzipTest, EntriesThatShareDataOrDisagreeAreRefused) {
  std::string blob(1 << 20, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteArchive(archive_, {{"MySDK/README.md", "# My SDK\n", std::nullopt, true},
                          {"MySDK/blob.bin", blob, std::nullopt, true},
                          {"MySDK/tail.txt", "tail", std::nullopt, true}});
  const Layout original(ReadFile(archive_));
  ASSERT_EQ(original.records.size(), 3u);
  const std::string& readme = original.records[0];
  const std::string& blobRecord = original.records[1];
  const std::string& tail = original.records[2];

  struct Case {
    const char* what;
    std::vector<std::string> records;
    ExtractResult::Kind kind;
    const char* detail;
    std::string front = "";  // the local headers and data, when changed
  };
  std::string renamed = blobRecord;
  Rename(renamed, "MySDK/blob.b01");
  std::string renamedAgain = blobRecord;
  Rename(renamedAgain, "MySDK/blob.b02");
  std::string longer = blobRecord;  // what the directory says the blob unpacks to
  Put32(longer, 24, Get32(longer, 24) * 3);
  std::string wider = blobRecord;  // the blob's data taken to reach into the next header
  Put32(wider, 20, Get32(wider, 20) + 8);
  // The README's data said, in both its records, to run on over the blob's
  // local header and data up to the tail's.
  std::string swallowing = readme;
  std::string swallowingFront = original.front;
  {
    const size_t local = Get32(readme, 42);
    const size_t data = local + 30 + (Get32(swallowingFront, local + 26) & 0xFFFF) +
                        (Get32(swallowingFront, local + 28) & 0xFFFF);
    const uint32_t size = static_cast<uint32_t>(Get32(tail, 42) - data);
    for (size_t field : {18, 22}) Put32(swallowingFront, local + field, size);
    for (size_t field : {20, 24}) Put32(swallowing, field, size);
  }
  std::string atTail = readme;
  Put32(atTail, 42, Get32(tail, 42));

  const std::vector<Case> cases = {
      {"one entry listed three times",
       {blobRecord, blobRecord, blobRecord},
       ExtractResult::Kind::Inconsistent,
       "share data"},
      {"three names for one entry",
       {blobRecord, renamed, renamedAgain},
       ExtractResult::Kind::Inconsistent,
       "names the entry otherwise"},
      {"listed again after the others",
       {readme, blobRecord, tail, blobRecord},
       ExtractResult::Kind::Inconsistent,
       "share data"},
      {"listed again before the others",
       {tail, readme, blobRecord, readme},
       ExtractResult::Kind::Inconsistent,
       "share data"},
      {"unpacked size other than the local header's",
       {readme, longer, tail},
       ExtractResult::Kind::Inconsistent,
       "other sizes"},
      {"compressed size other than the local header's",
       {readme, wider, tail},
       ExtractResult::Kind::Inconsistent,
       "other sizes"},
      {"a record pointing at another entry's header",
       {atTail, blobRecord, tail},
       ExtractResult::Kind::Inconsistent,
       "names the entry otherwise"},
      {"data running over the next entries",
       {swallowing, blobRecord, tail},
       ExtractResult::Kind::Inconsistent,
       "share data",
       swallowingFront},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout hostile = original;
    hostile.records = c.records;
    if (!c.front.empty()) hostile.front = c.front;
    std::ofstream(archive_, std::ios::binary | std::ios::trunc) << hostile.Join();
    ExtractResult result = ExtractArchive(archive_, out_.string());
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(Unzip(archive_, out_.string()));
  }

  // Records out of the order of their local headers, sharing nothing, are fine.
  Layout reordered = original;
  reordered.records = {tail, readme, blobRecord};
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << reordered.Join();
  ASSERT_TRUE(ExtractArchive(archive_, out_.string()).ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/blob.bin"), blob);
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md", "MySDK/blob.bin",
                                                     "MySDK/tail.txt"}));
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

TEST_F(UnzipTest, FileWhereADirectoryIsNeeded) {
  fs::create_directories(out_);
  std::ofstream(out_ / "MySDK") << "a file, not a directory";
  ExtractResult result = Extract({{"MySDK/README.md", "x"}});
  EXPECT_EQ(result.kind, ExtractResult::Kind::Failed);
  EXPECT_EQ(ReadFile(out_ / "MySDK"), "a file, not a directory");
}

}  // namespace
}  // namespace plugin::utils
