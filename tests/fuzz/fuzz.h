#pragma once
// Fuzz targets: one entry per outside input, shaped like libFuzzer's
// LLVMFuzzerTestOneInput so that the same code runs in the bounded loops of
// the test suite (fuzz_test.cpp) and in real libFuzzer programs
// (cmake/fuzz.cmake). A target returns 0, or throws Violation when one of the
// properties it checks does not hold; libFuzzer turns that into a crash report
// with the input saved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Violation : std::logic_error {
  using std::logic_error::logic_error;
};

/// Throws Violation("<what>") unless `holds`.
void Check(bool holds, std::string_view what);

/// Reply bodies decoded into the service records, then re-encoded and printed.
int FuzzDecode(const uint8_t* data, size_t size);
/// A message template, then "\0"-separated NAME and value pairs to fill it.
int FuzzTemplate(const uint8_t* data, size_t size);
/// A message catalogue file.
int FuzzCatalogue(const uint8_t* data, size_t size);
/// "\0"-separated arguments for the plug-in's command line.
int FuzzCommandLine(const uint8_t* data, size_t size);
/// A ZIP archive to unpack.
int FuzzArchive(const uint8_t* data, size_t size);
/// A text checked for well-formed YAML.
int FuzzYaml(const uint8_t* data, size_t size);
/// The Cloud Foundry session file, read and rewritten by a token renewal.
int FuzzSessionFile(const uint8_t* data, size_t size);

std::vector<std::string> DecodeSeeds();
std::vector<std::string> TemplateSeeds();
std::vector<std::string> CatalogueSeeds();
std::vector<std::string> CommandLineSeeds();
std::vector<std::string> ArchiveSeeds();
std::vector<std::string> YamlSeeds();
std::vector<std::string> SessionFileSeeds();

/// One entry of an archive made for fuzzing.
struct ArchiveEntry {
  std::string name;  // a name ending in "/" is a directory entry
  std::string data{};
  std::optional<uint32_t> unixMode{};  // type and permission bits, as stat() gives them
  std::optional<uint32_t> dosAttributes{};
  bool stored = false;  // no compression, so mutated bytes reach the data as they are
};

/// The bytes of a ZIP archive holding `entries` in this order, written by
/// libzip; empty when libzip refuses the entries.
std::string BuildArchive(const std::vector<ArchiveEntry>& entries);

/// `zip` with its directory record number `index` (modulo their count)
/// listed twice in a row, both pointing at one local header: one stretch of
/// data unpacked twice. Unchanged when the archive has a ZIP64 or commented
/// end record, or the directory cannot be walked.
std::string RepeatRecord(const std::string& zip, size_t index);

/// The directory the archive target unpacks under, created on first use and
/// the same for the whole process, so that a mutation can aim absolute entry
/// names at it.
const std::string& ArchiveScratchDirectory();

/// Writes `seeds` as files seed-0, seed-1, ... into the directory named by
/// VANTLE_FUZZ_SEED_DIR, when that is set; for the libFuzzer programs, whose
/// seeds live in code.
void WriteSeedsFromEnvironment(const std::vector<std::string>& seeds);

}  // namespace fuzz
