// The extractor's tests that need nothing of POSIX, built for Windows too:
// hostile and damaged archives, written byte by byte (stored_zip.h).

#include <gtest/gtest.h>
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
#include "plugin/utils/unzip.h"
#include "plugin/utils/zip_archive.h"
#include "sdk/platform/testing/fresh_folder.h"
#include "sdk/platform/testing/paths.h"
#include "sdk/platform/testing/stored_zip.h"

namespace plugin::utils {
namespace {

namespace fs = std::filesystem;
using sdk::platform::testing::le;
using sdk::platform::testing::StoredEntry;
using sdk::platform::testing::Utf8;

struct Entry {
  std::string name;
  std::string data{};
  std::optional<uint32_t> unixMode{};  // type and permission bits as stat() gives them
  bool stored = false;                 // no compression, so the test can damage the bytes
};

void WriteZip(const fs::path& path, const std::vector<StoredEntry>& entries) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << sdk::platform::testing::StoredZip(entries);
}

// Entries in the order given, deflated unless asked otherwise; a name ending
// in "/" is a directory entry, which holds no data.
void WriteArchive(const fs::path& path, const std::vector<Entry>& entries) {
  std::vector<StoredEntry> written;
  for (const Entry& e : entries) {
    const bool directory = !e.name.empty() && e.name.back() == '/';
    written.push_back({e.name, e.data, e.unixMode, !e.stored && !directory});
  }
  WriteZip(path, written);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Names relative to `dir`, "/" between steps whatever the system.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::u8string name = fs::relative(e.path(), dir).generic_u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class UnzipArchiveTest : public sdk::platform::testing::FreshFolderTest {
 protected:
  void SetUp() override {
    FreshFolderTest::SetUp();
    archive_ = root_ / "MySDK.zip";
    out_ = root_ / "out";
  }

  ExtractResult Extract(const std::vector<Entry>& entries) {
    WriteArchive(archive_, entries);
    return ExtractArchive(Utf8(archive_), Utf8(out_));
  }

  fs::path archive_;
  fs::path out_;
};

TEST_F(UnzipArchiveTest, FileNamesOf150BytesAreTooLong) {
  const std::string fits(149, 'a');
  const std::string tooLong = "dir/" + std::string(146, 'b');
  ASSERT_EQ(tooLong.size(), 150u);
  WriteArchive(archive_, {{fits, "ok"},
                          {std::string(200, 'd') + "/", ""},  // directories have no limit
                          {tooLong, "never"},
                          {"after.txt", "never"}});
  ASSERT_TRUE(i18n::InitWithLocaleForTesting("en_US"));
  auto status = Unzip(Utf8(archive_), Utf8(out_));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Message(), tooLong + " name is too long");
  EXPECT_EQ(ReadFile(out_ / fits), "ok");
  EXPECT_TRUE(fs::is_directory(out_ / std::string(200, 'd')));
  EXPECT_FALSE(fs::exists(out_ / "dir"));
  EXPECT_FALSE(fs::exists(out_ / "after.txt"));
}

TEST_F(UnzipArchiveTest, EntriesOutsideTheTargetAreRefused) {
  const std::string absolute = Utf8(root_ / "absolute.txt");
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

    auto status = Unzip(Utf8(archive_), Utf8(out_));
    ASSERT_TRUE(status);
    EXPECT_NE(status->Message().find(name), std::string::npos) << status->Message();
  }
}

TEST_F(UnzipArchiveTest, SymbolicLinkEntryIsRefused) {
  ExtractResult result = Extract({{"MySDK/link", "/etc/passwd", 0120777}});
  EXPECT_EQ(result.kind, ExtractResult::Kind::Refused);
  EXPECT_EQ(result.entry, "MySDK/link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / "MySDK/link")));
}

// Every entry is looked at before the first is written: an archive that
// holds one entry that may not be unpacked, wherever it stands, leaves the
// target as it was. A directory entry with data is such an entry; a
// deflated empty one holds the two bytes of an empty stream and is fine.
TEST_F(UnzipArchiveTest, RefusedEntriesAnywhereLeaveTheTargetUntouched) {
  struct Case {
    const char* what;
    StoredEntry entry;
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
    WriteZip(archive_, {{"Pets/ok.txt", "never written"},
                        {"Pets/sub/", ""},
                        c.entry,
                        {"Pets/last.txt", "never written"}});
    ExtractResult result = ExtractArchive(Utf8(archive_), Utf8(out_));
    EXPECT_EQ(result.kind, ExtractResult::Kind::Refused) << result.detail;
    EXPECT_EQ(result.entry, c.entry.name);
    EXPECT_EQ(Listing(root_), std::vector<std::string>{"MySDK.zip"});
    EXPECT_TRUE(Unzip(Utf8(archive_), Utf8(out_)));
    EXPECT_FALSE(fs::exists(out_));
  }

  // Directories without data, stored or as an empty deflate stream.
  WriteZip(archive_, {{"Pets/", ""}, {"Pets/docs", "", 040755, true}, {"Pets/docs/a.txt", "a"}});
  ASSERT_TRUE(ExtractArchive(Utf8(archive_), Utf8(out_)).ok());
  EXPECT_EQ(ReadFile(out_ / "Pets/docs/a.txt"), "a");
  EXPECT_TRUE(fs::is_directory(out_ / "Pets/docs"));
}

TEST_F(UnzipArchiveTest, EmptyArchiveWritesNothing) {
  ASSERT_TRUE(Extract({}).ok());
  EXPECT_FALSE(fs::exists(out_));
}

// A damaged entry must not replace the good file of an earlier run, and must
// leave no half-written file behind.
TEST_F(UnzipArchiveTest, ChecksumMismatchKeepsTheOldFile) {
  fs::create_directories(out_ / "MySDK");
  std::ofstream(out_ / "MySDK/README.md") << "from the previous run";
  const std::string marker = "CONTENT-THAT-WILL-BE-DAMAGED-0123456789";
  WriteArchive(archive_, {{"MySDK/README.md", marker, std::nullopt, true}});
  std::string bytes = ReadFile(archive_);
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] ^= 0x20;
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes;

  ExtractResult result = ExtractArchive(Utf8(archive_), Utf8(out_));
  EXPECT_EQ(result.kind, ExtractResult::Kind::Failed);
  EXPECT_EQ(result.entry, "MySDK/README.md");
  EXPECT_NE(result.detail.find("CRC"), std::string::npos) << result.detail;
  EXPECT_EQ(ReadFile(out_ / "MySDK/README.md"), "from the previous run");
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md"}));
  EXPECT_TRUE(Unzip(Utf8(archive_), Utf8(out_)));
}

TEST_F(UnzipArchiveTest, ArchivesThatCannotBeOpened) {
  WriteArchive(archive_, {{"MySDK/README.md", std::string(4096, 'r')}});
  std::string bytes = ReadFile(archive_);
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  EXPECT_EQ(ExtractArchive(Utf8(archive_), Utf8(out_)).kind, ExtractResult::Kind::CannotOpen);

  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << "<html>404 Not Found</html>";
  EXPECT_EQ(ExtractArchive(Utf8(archive_), Utf8(out_)).kind, ExtractResult::Kind::CannotOpen);

  ExtractResult missing = ExtractArchive(Utf8(root_ / "missing.zip"), Utf8(out_));
  EXPECT_EQ(missing.kind, ExtractResult::Kind::CannotOpen);
  EXPECT_NE(missing.detail.find("missing.zip"), std::string::npos) << missing.detail;
  EXPECT_TRUE(Unzip(Utf8(root_ / "missing.zip"), Utf8(out_)));

  EXPECT_FALSE(fs::exists(out_));
}

// Damage to the structures the reader walks: each ends in an orderly failure,
// and a broken directory is found before anything is written.
TEST_F(UnzipArchiveTest, DamagedStructuresFailCleanly) {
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
    ExtractResult result = ExtractArchive(Utf8(archive_), Utf8(out_));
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

TEST_F(UnzipArchiveTest, Zip64RecordsGiveSizesAndOffsets) {
  std::ofstream(archive_, std::ios::binary) << Zip64Archive("MySDK/go.mod", "module x\n", true);
  ASSERT_TRUE(ExtractArchive(Utf8(archive_), Utf8(out_)).ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/go.mod"), "module x\n");

  fs::remove_all(out_);
  std::ofstream(archive_, std::ios::binary | std::ios::trunc)
      << Zip64Archive("MySDK/go.mod", "module x\n", false);
  EXPECT_EQ(ExtractArchive(Utf8(archive_), Utf8(out_)).kind, ExtractResult::Kind::CannotOpen);
  EXPECT_FALSE(fs::exists(out_));
}

// A download whose end only the server's close marks counts when the file
// ends as an archive: whole archives do, with a comment or ZIP64 records
// too; every shorter part of one does not, nor anything else.
TEST_F(UnzipArchiveTest, OnlyAWholeArchiveHasItsEnd) {
  const std::string plain = sdk::platform::testing::StoredZip(
      {{"MySDK/", "", std::nullopt, false},
       {"MySDK/README.md", "# My SDK\n", std::nullopt, false},
       {"MySDK/api.go", std::string(3000, 'g'), std::nullopt, true}});
  const std::string comment = "made for the test";
  const std::string commented = plain.substr(0, plain.size() - 2) + le(comment.size(), 2) + comment;
  const std::string empty = sdk::platform::testing::StoredZip({});
  struct Case {
    const char* what;
    std::string zip;
  };
  const Case wholes[] = {{"entries", plain},
                         {"a comment after the end record", commented},
                         {"ZIP64 records", Zip64Archive("MySDK/go.mod", "module x\n", true)},
                         {"no entries", empty}};
  for (const Case& c : wholes) {
    std::ofstream(archive_, std::ios::binary | std::ios::trunc) << c.zip;
    EXPECT_TRUE(HasArchiveEnd(Utf8(archive_))) << c.what;
    for (size_t size = 0; size < c.zip.size(); ++size) {
      std::ofstream(archive_, std::ios::binary | std::ios::trunc) << c.zip.substr(0, size);
      EXPECT_FALSE(HasArchiveEnd(Utf8(archive_))) << c.what << ", cut to " << size << " bytes";
    }
  }

  const Case others[] = {
      {"no archive", "<html>502 Bad Gateway</html>"},
      // The end record is there, but its directory does not fit before it.
      {"the first byte missing", plain.substr(1)},
  };
  for (const Case& c : others) {
    std::ofstream(archive_, std::ios::binary | std::ios::trunc) << c.zip;
    EXPECT_FALSE(HasArchiveEnd(Utf8(archive_))) << c.what;
  }
  EXPECT_FALSE(HasArchiveEnd(Utf8(root_ / "missing.zip")));
  EXPECT_FALSE(HasArchiveEnd(Utf8(root_)));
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
TEST_F(UnzipArchiveTest, EntriesThatShareDataOrDisagreeAreRefused) {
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
    ExtractResult result = ExtractArchive(Utf8(archive_), Utf8(out_));
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(Unzip(Utf8(archive_), Utf8(out_)));
  }

  // Records out of the order of their local headers, sharing nothing, are fine.
  Layout reordered = original;
  reordered.records = {tail, readme, blobRecord};
  std::ofstream(archive_, std::ios::binary | std::ios::trunc) << reordered.Join();
  ASSERT_TRUE(ExtractArchive(Utf8(archive_), Utf8(out_)).ok());
  EXPECT_EQ(ReadFile(out_ / "MySDK/blob.bin"), blob);
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"MySDK", "MySDK/README.md", "MySDK/blob.bin",
                                                     "MySDK/tail.txt"}));
}

TEST_F(UnzipArchiveTest, FileWhereADirectoryIsNeeded) {
  fs::create_directories(out_);
  std::ofstream(out_ / "MySDK") << "a file, not a directory";
  ExtractResult result = Extract({{"MySDK/README.md", "x"}});
  EXPECT_EQ(result.kind, ExtractResult::Kind::Failed);
  EXPECT_EQ(ReadFile(out_ / "MySDK"), "a file, not a directory");
}

}  // namespace
}  // namespace plugin::utils
