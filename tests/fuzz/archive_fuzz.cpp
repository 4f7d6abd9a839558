// ZIP archives unpacked into a directory. Whatever the archive, nothing is
// written outside the target directory, no symbolic link appears, no file
// keeps set-user-id, set-group-id or sticky bits, no temporary file is left
// behind, and a reported success unpacked every entry, no two of which
// shared bytes of the archive.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "fuzz.h"
#include "plugin/utils/unzip.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// The target sits a few levels down so that an entry climbing out of it lands
// somewhere this code watches.
constexpr const char* kTarget = "w/x/y/out";
constexpr const char* kNeighbour = "w/x/y/keep";
constexpr const char* kNeighbourText = "left alone\n";
constexpr const char* kArchive = "input.zip";

// Thousands of small files are made and removed: memory-backed storage when
// the system has it and TMPDIR does not say otherwise.
fs::path scratchParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  if ((tmpdir == nullptr || *tmpdir == '\0') && ::access("/dev/shm", W_OK | X_OK) == 0) {
    return "/dev/shm";
  }
  return fs::temp_directory_path();
}

struct Scratch {
  Scratch() {
    std::string pattern = (scratchParent() / "vantle-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Our own writer leaves ".NAME.part-" and twelve hex digits while a file is
// on its way.
bool isTemporaryName(const std::string& name) {
  const size_t part = name.rfind(".part-");
  if (name.empty() || name[0] != '.' || part == std::string::npos || part == 0) return false;
  const std::string suffix = name.substr(part + 6);
  return suffix.size() == 12 && suffix.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The entry's place under the target when its name is plain: no ".", "..",
// empty step, backslash or leading "/".
std::optional<std::string> plainPath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  if (name.back() == '/') name.remove_suffix(1);
  std::string_view rest = name;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    if (step.empty() || step == "." || step == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return std::string(name);
}

// Every entry of a plain name is in place after a successful unpack.
void checkAllUnpacked(const fs::path& archive, const fs::path& target) {
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  Check(z != nullptr, "an archive that libzip cannot open was unpacked");
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    if (auto relative = plainPath(raw)) {
      struct stat st {};
      if (::lstat((target / *relative).c_str(), &st) != 0) {
        zip_discard(z);
        throw Violation(std::string("reported unpacked, but entry ") + raw + " is missing");
      }
    }
  }
  zip_discard(z);
}

uint32_t get(std::string_view bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Where the plain end record of `zip` lies (no comment, no ZIP64), or npos.
size_t plainEnd(std::string_view zip) {
  if (zip.size() < 22 || get(zip, zip.size() - 22, 4) != 0x06054b50) return std::string::npos;
  return zip.size() - 22;
}

// The stretches of the archive that its entries take, local header to end
// of data, read independently of the reader under test; nothing when the
// archive has a form this simple walk does not follow (ZIP64, a comment).
std::optional<std::vector<std::pair<uint64_t, uint64_t>>> entrySpans(std::string_view zip) {
  const size_t end = plainEnd(zip);
  if (end == std::string::npos) return std::nullopt;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  size_t at = get(zip, end + 16, 4);
  for (uint32_t i = 0; i < get(zip, end + 10, 2); ++i) {
    if (at + 46 > end || get(zip, at, 4) != 0x02014b50) return std::nullopt;
    const uint64_t compressed = get(zip, at + 20, 4);
    const uint64_t local = get(zip, at + 42, 4);
    if (compressed == 0xFFFFFFFF || local == 0xFFFFFFFF || local + 30 > zip.size()) {
      return std::nullopt;
    }
    const uint64_t data = local + 30 + get(zip, local + 26, 2) + get(zip, local + 28, 2);
    spans.emplace_back(local, data + compressed);
    at += 46 + get(zip, at + 28, 2) + get(zip, at + 30, 2) + get(zip, at + 32, 2);
  }
  return spans;
}

// A reported success never unpacked one stretch of the archive twice.
void checkNothingShared(std::string_view zip) {
  auto spans = entrySpans(zip);
  if (!spans) return;
  std::sort(spans->begin(), spans->end());
  for (size_t i = 1; i < spans->size(); ++i) {
    Check((*spans)[i].first >= (*spans)[i - 1].second,
          "reported unpacked, but two entries share bytes of the archive");
  }
}

// The last step of every entry name in the archive, which may look like one
// of our temporary names on purpose.
std::set<std::string> entryFileNames(const fs::path& archive) {
  std::set<std::string> names;
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (z == nullptr) return names;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    std::string_view name = raw;
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    names.emplace(name.substr(name.rfind('/') + 1));
  }
  zip_discard(z);
  return names;
}

void checkTree(const fs::path& root, const std::set<std::string>& entryNames) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const std::string relative = fs::relative(path, root).string();
    struct stat st {};
    Check(::lstat(path.c_str(), &st) == 0, "cannot inspect " + relative);
    Check(!S_ISLNK(st.st_mode), "a symbolic link was created: " + relative);
    Check((st.st_mode & 07000) == 0, "special permission bits on " + relative);
    const std::string name = path.filename().string();
    Check(!isTemporaryName(name) || entryNames.count(name) != 0,
          "a temporary file was left: " + relative);
    const bool inside = relative == kTarget || relative.rfind(std::string(kTarget) + "/", 0) == 0;
    const bool known = relative == kArchive || relative == "w" || relative == "w/x" ||
                       relative == "w/x/y" || relative == kNeighbour;
    Check(inside || known, "something was written outside the target: " + relative);
  }
  Check(readFile(root / kNeighbour) == kNeighbourText, "a file beside the target was changed");
}

}  // namespace

const std::string& ArchiveScratchDirectory() { return scratch().path; }

int FuzzArchive(const uint8_t* data, size_t size) {
  const fs::path root = scratch().path;
  std::error_code ignored;
  fs::remove_all(root / "w", ignored);
  fs::create_directories(root / kTarget);
  writeFile(root / kNeighbour, kNeighbourText);
  writeFile(root / kArchive, std::string_view(reinterpret_cast<const char*>(data), size));

  sdk::Status status;
  try {
    status = plugin::utils::Unzip((root / kArchive).string(), (root / kTarget).string());
  } catch (const std::exception& e) {
    throw Violation(std::string("unpacking threw: ") + e.what());
  }
  checkTree(root, entryFileNames(root / kArchive));
  if (!status) {
    checkAllUnpacked(root / kArchive, root / kTarget);
    checkNothingShared(std::string_view(reinterpret_cast<const char*>(data), size));
  } else {
    Check(!status->Message().empty(), "a failure without a message");
  }
  return 0;
}

std::string BuildArchive(const std::vector<ArchiveEntry>& entries) {
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const fs::path path = fs::path(scratch().path) / "build.zip";
  std::error_code ignored;
  fs::remove(path, ignored);
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (z == nullptr) return "";
  for (const ArchiveEntry& e : entries) {
    zip_int64_t index = -1;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else if (zip_source_t* source = zip_source_buffer(z, e.data.data(), e.data.size(), 0)) {
      index = zip_file_add(z, e.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) continue;  // libzip refuses some names; the others still go in
    const auto i = static_cast<zip_uint64_t>(index);
    if (e.stored) zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
    if (e.unixMode) zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, *e.unixMode << 16);
    if (e.dosAttributes) zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_DOS, *e.dosAttributes);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    return "";
  }
  std::string bytes = readFile(path);
  fs::remove(path, ignored);
  return bytes;
}

std::string RepeatRecord(const std::string& zip, size_t index) {
  const size_t end = plainEnd(zip);
  if (end == std::string::npos) return zip;
  const size_t directory = get(zip, end + 16, 4);
  size_t at = directory;
  for (uint32_t i = 0; i < get(zip, end + 10, 2); ++i) {
    if (at + 46 > end || get(zip, at, 4) != 0x02014b50) return zip;
    const size_t length = 46 + get(zip, at + 28, 2) + get(zip, at + 30, 2) + get(zip, at + 32, 2);
    if (at + length > end) return zip;
    if (i == index % get(zip, end + 10, 2)) {
      std::string out =
          zip.substr(0, at + length) + zip.substr(at, length) + zip.substr(at + length);
      const size_t newEnd = end + length;
      const uint32_t count = get(zip, end + 10, 2) + 1;
      const uint32_t size = get(zip, end + 12, 4) + static_cast<uint32_t>(length);
      if (count > 0xFFFF) return zip;
      for (size_t field : {newEnd + 8, newEnd + 10}) {
        out[field] = static_cast<char>(count & 0xFF);
        out[field + 1] = static_cast<char>(count >> 8);
      }
      for (int b = 0; b < 4; ++b)
        out[newEnd + 12 + b] = static_cast<char>((size >> (8 * b)) & 0xFF);
      return out;
    }
    at += length;
  }
  return zip;
}

std::vector<std::string> ArchiveSeeds() {
  const std::string absolute = ArchiveScratchDirectory() + "/w/x/y/absolute";
  const std::vector<std::vector<ArchiveEntry>> archives = {
      {{"MySDK/"},
       {"MySDK/README.md", "# My SDK\n", 0100644},
       {"MySDK/src/index.js", "module.exports = {};\n", 0100755, {}, true},
       {"MySDK/empty"}},
      {{"ok", "fine"}, {"../escaped", "out", {}, {}, true}},
      {{"a/b/", ""}, {"a/b/../../../escaped", "out", {}, {}, true}},
      {{"ok", "fine"}, {absolute, "out", {}, {}, true}},
      {{"ok", "fine"}, {"link", "../../keep", 0120777, {}, true}},
      {{"dir/", "", 040755}, {"dir/link", "/etc/passwd", 0120777}},
      {{"setuid", "#!/bin/sh\n", 0104755, {}, true}, {"sticky/", "", 041777}},
      {{"dos/", "", {}, 0x10}, {"dos/readonly.txt", "r", {}, 0x01, true}},
      {{"a\\..\\..\\escaped", "x", {}, {}, true}, {"C:escaped", "x"}},
      {{"./", ""}, {"a//b/./c", "c", {}, {}, true}, {".", "dot"}},
      {{std::string(150, 'n'), "long"}},
      {{"twice", "one", {}, {}, true}, {"twice/", ""}},
      {{"f", "1", 0100000, {}, true}, {"g", "2", 0100444, {}, true}, {"f", "3"}},
      {},
  };
  std::vector<std::string> seeds;
  for (const auto& entries : archives) {
    std::string bytes = BuildArchive(entries);
    if (!bytes.empty()) seeds.push_back(std::move(bytes));
  }
  // One stretch of data listed twice and three times over.
  std::string blob(4096, 'b');
  for (size_t i = 0; i < blob.size(); i += 7) blob[i] = static_cast<char>('a' + i % 26);
  const std::string shared =
      BuildArchive({{"MySDK/README.md", "# My SDK\n"}, {"MySDK/blob.bin", blob, {}, {}, true}});
  if (!shared.empty()) {
    seeds.push_back(RepeatRecord(shared, 1));
    seeds.push_back(RepeatRecord(RepeatRecord(shared, 1), 1));
  }
  return seeds;
}

}  // namespace fuzz
