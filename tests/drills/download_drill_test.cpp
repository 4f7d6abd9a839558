// The archive on its way to the disk: a connection that breaks off mid-body,
// archives that arrive damaged, and an output directory with no room left.
// Each must end with the command's own message and exit code 1, with no
// archive under the final name unless it came whole, no temporary file left
// and nothing half-written among the unpacked files.
#include <signal.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drill_support.h"
#include "emulator/samples.h"
#include "emulator/sdk_builder.h"
#include "emulator/zip_writer.h"

namespace drills {
namespace {

const std::string kUnzipFailed =
    "FAILED\nThe SDK was successfully generated, but there was an error unzipping the archived "
    "file\n\n";

std::string petstoreArchive(const std::string& name) {
  return emulator::BuildSdkArchive(name, "go",
                                   nlohmann::ordered_json::parse(emulator::samples::kPetstoreJson));
}

// An archive of the directory "P/" and one deflated file "P/zeros.bin" of
// `size` zero bytes, which takes a while to write out, made a piece at a
// time so that the file is never held whole.
std::string zerosArchive(uint32_t size) {
  auto le = [](uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> piece(1 << 16);
  std::string packed;
  uLong crc = crc32(0, nullptr, 0);
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  for (uint32_t left = size;;) {
    const uInt n = static_cast<uInt>(std::min<uint32_t>(left, zeros.size()));
    crc = crc32(crc, zeros.data(), n);
    left -= n;
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = n;
    int rc = Z_OK;
    do {
      zs.next_out = piece.data();
      zs.avail_out = static_cast<uInt>(piece.size());
      rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(piece.data()), piece.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    if (left == 0) {
      EXPECT_EQ(rc, Z_STREAM_END);
      break;
    }
  }
  deflateEnd(&zs);

  struct Entry {
    std::string name;
    uint16_t method;
    uint32_t crc;
    std::string data;
    uint32_t size;
    uint32_t mode;
  };
  const Entry entries[] = {{"P/", 0, 0, "", 0, 040755},
                           {"P/zeros.bin", 8, static_cast<uint32_t>(crc), packed, size, 0100644}};
  std::string zip;
  std::string directory;
  for (const Entry& e : entries) {
    const std::string shared = le(20, 2) + le(0, 2) + le(e.method, 2) + le(0, 4) + le(e.crc, 4) +
                               le(e.data.size(), 4) + le(e.size, 4) + le(e.name.size(), 2) +
                               le(0, 2);
    directory += le(0x02014b50, 4) + le((3 << 8) | 20, 2) + shared + le(0, 2) + le(0, 2) +
                 le(0, 2) + le(e.mode << 16, 4) + le(zip.size(), 4) + e.name;
    zip += le(0x04034b50, 4) + shared + e.name + e.data;
  }
  const size_t directoryOffset = zip.size();
  zip += directory + le(0x06054b50, 4) + le(0, 4) + le(2, 2) + le(2, 2) + le(directory.size(), 4) +
         le(directoryOffset, 4) + le(0, 2);
  return zip;
}

using DrillDownload = DrillTest;

// The archive breaks off: after half of a body whose length was announced,
// or where the server hangs up on a body that only its close ends (no
// length, no chunks), which only the archive's missing end shows.
TEST_F(DrillDownload, ConnectionDroppedMidBody) {
  const std::string archive = petstoreArchive("P");
  const std::string older = "an archive from an earlier run";
  const std::string missing = std::to_string(archive.size() - archive.size() / 2);
  struct Cut {
    const char* name;
    Reply reply;
    std::string why;  // the transfer's failure
  };
  const Cut cuts[] = {
      {"length announced", Reply::DroppedMidBody(200, archive),
       "transfer closed with " + missing + " bytes remaining to read"},
      {"ended by the close, half",
       Reply::EndingAtClose(200, archive.substr(0, archive.size() / 2), "application/zip"),
       "transfer closed with outstanding read data remaining"},
      {"ended by the close, all but the last byte",
       Reply::EndingAtClose(200, archive.substr(0, archive.size() - 1), "application/zip"),
       "transfer closed with outstanding read data remaining"},
  };
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool olderArchive;  // P.zip is there before the run
  };
  const Case cases[] = {
      {"plain", {}, false},
      {"unzip", {"--unzip"}, false},
      {"earlier archive stays", {}, true},
  };
  for (const Cut& cut : cuts) {
    for (const Case& c : cases) {
      const std::string what = std::string(cut.name) + ", " + c.name;
      emu.ClearRequests();
      std::filesystem::remove(at("P.zip"));
      if (c.olderArchive) WriteFile(at("P.zip"), older);
      const auto before = Tree(work.path());
      emu.Queue("GET", kDownloadPath, cut.reply);

      std::vector<std::string> args = {"petstore.json", "P", "-f", "--go"};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      auto r = Generate(args);

      EXPECT_EQ(r.exitCode, 1) << what;
      EXPECT_EQ(r.out, Spinner("P") + "FAILED\nAn unexpected error occurred.\nError: [Get \"" +
                           JobURL() + "\": " + cut.why + "]\n\n")
          << what;
      EXPECT_EQ(r.err, "") << what;
      // Nothing new in the working directory: no archive, no temporary file,
      // no unpacked SDK; an earlier archive is left as it was.
      EXPECT_EQ(Tree(work.path()), before) << what;
      if (c.olderArchive) {
        EXPECT_EQ(ReadFile(at("P.zip")), older) << what;
      }
      EXPECT_EQ(emu.Requests("GET", kDownloadPath).size(), 1u) << what;
    }
  }
}

// A whole archive in a body that only the server's close ends is as good
// as one whose length was announced.
TEST_F(DrillDownload, WholeArchiveEndedByTheClose) {
  const std::string archive = petstoreArchive("P");
  for (const bool unzip : {false, true}) {
    std::filesystem::remove(at("P.zip"));
    std::filesystem::remove_all(at("P"));
    emu.Queue("GET", kDownloadPath, Reply::EndingAtClose(200, archive, "application/zip"));

    std::vector<std::string> args = {"petstore.json", "P", "-f", "--go"};
    if (unzip) args.push_back("--unzip");
    auto r = Generate(args);

    EXPECT_EQ(r.exitCode, 0) << unzip << "\n" << r.out;
    EXPECT_EQ(r.err, "") << unzip;
    if (unzip) {
      EXPECT_EQ(r.out, Spinner("P") +
                           "Unzipping the SDK into ....\nThe 'P' SDK has been successfully "
                           "generated into the current directory.\nOK\n");
      EXPECT_FALSE(Exists(at("P.zip")));
      EXPECT_TRUE(Exists(at("P/README.md")));
    } else {
      EXPECT_EQ(r.out, Spinner("P") +
                           "The 'P' SDK has been successfully generated and placed into "
                           "P.zip\nOK\n");
      EXPECT_EQ(ReadFile(at("P.zip")), archive);
    }
  }
}

// The user gives up while the archive is coming in (half of it is on its
// way to the disk): the process ends by the signal and leaves neither the
// archive nor the part of it that had arrived.
TEST_F(DrillDownload, InterruptedMidBody) {
  const std::string archive = petstoreArchive("P");
  for (int signal : {SIGINT, SIGTERM}) {
    // A round starts clean, so that only this round's file is waited for.
    for (const std::string& name : Tree(work.path())) {
      if (IsTemporaryName(name)) std::filesystem::remove(at(name));
    }
    emu.ClearRequests();
    emu.Queue("GET", kDownloadPath, Reply::NeverEnding(200, archive.substr(0, archive.size() / 2)));
    auto process = home.Start({"generate", "petstore.json", "P", "-f", "--go"}, work.path());
    // The first half is written out before the rest is waited for.
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const std::string& path : Tree(work.path())) {
            if (IsTemporaryName(path)) return true;
          }
          return false;
        },
        std::chrono::seconds(10)))
        << signal;
    process->Signal(signal);
    auto r = process->Finish();
    emu.EndNeverEndingReplies();

    EXPECT_EQ(r.exitCode, 128 + signal) << signal;
    EXPECT_EQ(r.out, Spinner("P")) << signal;
    EXPECT_EQ(r.err, "") << signal;
    EXPECT_EQ(Tree(work.path()), std::vector<std::string>{"petstore.json"}) << signal;
  }
}

// The user gives up while the SDK is being unpacked (a big file is on its
// way out of the archive): the process ends by the signal, the archive
// stays, and no part of the file is left under a hidden name.
TEST_F(DrillDownload, InterruptedMidUnzip) {
  const std::string archive = zerosArchive(256u << 20);
  ASSERT_LT(archive.size(), 1u << 20);
  for (int signal : {SIGINT, SIGTERM}) {
    std::filesystem::remove_all(at("P"));
    std::filesystem::remove(at("P.zip"));
    emu.Queue("GET", kDownloadPath, Reply::Text(200, archive, "application/zip"));
    auto process =
        home.Start({"generate", "petstore.json", "P", "-f", "--go", "--unzip"}, work.path());
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const std::string& path : Tree(work.path())) {
            if (path.find(".part-") != std::string::npos) return true;
          }
          return false;
        },
        std::chrono::seconds(20)))
        << signal;
    process->Signal(signal);
    auto r = process->Finish();

    EXPECT_EQ(r.exitCode, 128 + signal) << signal;
    EXPECT_EQ(r.out, Spinner("P") + "Unzipping the SDK into ....\n") << signal;
    EXPECT_EQ(r.err, "") << signal;
    EXPECT_EQ(ReadFile(at("P.zip")), archive) << signal;
    EXPECT_EQ(Tree(work.path()), (std::vector<std::string>{"P.zip", "P/", "petstore.json"}))
        << signal;
  }
}

// The archive that arrives is whole as far as the transfer goes, but not as
// an archive. Unpacking fails; the archive stays for the user to look at,
// and no file of the target is left half-written or replaced by a broken one.
TEST_F(DrillDownload, DamagedArchivesWithUnzip) {
  const std::string readme = "# Petstore\n\nGenerated for the drill.\n";
  const std::string source = "package petstore\n\n" + std::string(4000, 'x') + "\n";
  const std::string goodContent = "package petstore // the file of an earlier SDK\n";
  // Stored entries keep their bytes in the clear, so one can be changed in place.
  const std::string good = emulator::BuildZip({{"Petstore/", "", 040755, false},
                                               {"Petstore/README.md", readme, 0100644, false},
                                               {"Petstore/api.go", source, 0100644, false}});
  const std::string deflated = emulator::BuildZip({{"Petstore/", "", 040755, true},
                                                   {"Petstore/README.md", readme, 0100644, true},
                                                   {"Petstore/api.go", source, 0100644, true}});

  std::string badCRC = good;
  const size_t sourceAt = EntryDataOffset(badCRC, "Petstore/api.go");
  ASSERT_NE(sourceAt, std::string::npos);
  badCRC[sourceAt + source.size() / 2] ^= 0x01;

  std::string badStream = deflated;
  const size_t streamAt = EntryDataOffset(badStream, "Petstore/api.go");
  ASSERT_NE(streamAt, std::string::npos);
  // Block type 3 does not exist: the inflater stops at once.
  for (size_t i = 0; i < 8; ++i) badStream[streamAt + i] = '\xff';

  struct Case {
    const char* name;
    std::string archive;
    bool readmeWritten;  // the entry before the damage comes out whole
  };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() * 3 / 5), false},
      {"checksum mismatch", badCRC, true},
      {"undecodable compressed data", badStream, true},
      {"no archive at all", "<html><body>502 Bad Gateway</body></html>", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(at("Petstore"));
    std::filesystem::remove(at("Petstore.zip"));
    // A file of an earlier SDK where the damaged entry would go.
    WriteFile(at("Petstore/api.go"), goodContent);
    emu.Queue("GET", kDownloadPath, Reply::Text(200, c.archive, "application/zip"));

    auto r = Generate({"petstore.json", "Petstore", "-f", "--go", "--unzip"});

    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, Spinner("Petstore") + "Unzipping the SDK into ....\n" + kUnzipFailed)
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(ReadFile(at("Petstore.zip")), c.archive) << c.name;
    // The earlier file is not replaced by a broken one, what did come out
    // came out whole, and no partial file is left anywhere.
    EXPECT_EQ(ReadFile(at("Petstore/api.go")), goodContent) << c.name;
    std::vector<std::string> want = {"Petstore.zip", "Petstore/", "Petstore/api.go",
                                     "petstore.json"};
    if (c.readmeWritten) want.insert(want.begin() + 2, "Petstore/README.md");
    EXPECT_EQ(Tree(work.path()), want) << c.name;
    if (c.readmeWritten) {
      EXPECT_EQ(ReadFile(at("Petstore/README.md")), readme) << c.name;
    }
  }
}

// No room in the output directory: for the archive itself, and, with
// --unzip, for what it holds.
TEST_F(DrillDownload, FullOutputDirectory) {
  SmallFilesystem disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string out = disk.path();

  // Four times the room there is.
  std::string big(256 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  emu.Queue("GET", kDownloadPath, Reply::Text(200, big, "application/zip"));
  auto r = Generate({"petstore.json", "P", "-f", "--go", "--output", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Spinner("P") + "FAILED\nUnable to save the SDK file '" + out +
                       "/P.zip':\nwrite " + out + "/P.zip: no space left on device\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Tree(out), std::vector<std::string>{});

  // A small archive that unpacks to more than fits: it stays, and since the
  // entries' sizes tell as much, nothing is unpacked.
  const std::string archive =
      emulator::BuildZip({{"P/", "", 040755, true},
                          {"P/README.md", "# P\n", 0100644, true},
                          {"P/blob.bin", std::string(512 * 1024, '\0'), 0100644, true}});
  ASSERT_LT(archive.size(), 16u * 1024);
  emu.Queue("GET", kDownloadPath, Reply::Text(200, archive, "application/zip"));
  r = Generate({"petstore.json", "P", "-f", "--go", "--unzip", "--output", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Spinner("P") + "Unzipping the SDK into " + out + "...\n" + kUnzipFailed);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(out + "/P.zip"), archive);
  EXPECT_EQ(Tree(out), std::vector<std::string>{"P.zip"});

  // Small files whose sizes add up to less than the room there is, but that
  // take a whole page each: the disk fills all the same. The archive stays,
  // what came out came out whole, and the entry that found no room leaves
  // nothing behind.
  std::filesystem::remove(out + "/P.zip");
  std::vector<emulator::ZipEntry> files = {{"P/", "", 040755, true}};
  for (int i = 0; i < 40; ++i) {
    files.push_back(
        {"P/f" + std::to_string(100 + i), std::string(100, 'a' + i % 26), 0100644, true});
  }
  const std::string many = emulator::BuildZip(files);
  emu.Queue("GET", kDownloadPath, Reply::Text(200, many, "application/zip"));
  r = Generate({"petstore.json", "P", "-f", "--go", "--unzip", "--output", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Spinner("P") + "Unzipping the SDK into " + out + "...\n" + kUnzipFailed);
  EXPECT_EQ(ReadFile(out + "/P.zip"), many);
  const std::vector<std::string> tree = Tree(out);
  EXPECT_LT(tree.size(), files.size() + 1);
  for (size_t i = 1; i < files.size(); ++i) {
    const std::string& name = files[i].name;
    if (std::find(tree.begin(), tree.end(), name) == tree.end()) continue;
    EXPECT_EQ(ReadFile(out + "/" + name), files[i].content) << name;
  }
  for (const std::string& path : tree) {
    EXPECT_FALSE(IsTemporaryName(std::filesystem::path(path).filename().string())) << path;
  }
}

}  // namespace
}  // namespace drills
