// The fuzz targets of fuzz.h run for a bounded time inside the test suite: a
// seeded mutation loop over the seeds of each target, with byte-level
// mutations, the target's own dictionary and a generator that knows the
// input's structure. No coverage feedback; the libFuzzer programs
// (cmake/fuzz.cmake) are for long runs.
//
//   VANTLE_FUZZ_SECONDS  time per target (default 2)
//   VANTLE_FUZZ_SEED     seed of the random choices (default fixed)
//   VANTLE_FUZZ_INPUT    run only this file's content through the target

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../address_sanitizer.h"
#include "fuzz.h"

#ifdef VANTLE_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz {
namespace {

using Rng = std::mt19937_64;
using namespace std::string_literals;

// One target and what the loop needs to feed it. RunTarget passes each seed to `entry` first, then
// draws inputs from `generate` or from Mutate, which splices in words of `dictionary`. `seeds`
// must hold at least one input, since the pool starts from it. An empty `dictionary` turns two
// kinds of mutation into no-ops, and an empty `generate` leaves mutation as the one source.
struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
  std::vector<std::string> seeds;
  std::vector<std::string> dictionary;
  // A fresh input built with knowledge of its structure, from the pool.
  std::function<std::string(Rng&, const std::vector<std::string>&)> generate;
  // Only Mutate applies this limit. Seeds and generated inputs that skip mutation reach `entry` at
  // their full length.
  size_t maxSize = 4096;
};

// A number from 0 to n - 1, or 0 when n is 0, so callers may pass the size of an empty string
// without a division by zero.
size_t below(Rng& rng, size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); }

// The result refers into `from`, which must not be empty. Callers that pass a temporary vector
// must copy the element or use it up in the same expression, as the vector dies at its end.
template <class T>
const T& pick(Rng& rng, const std::vector<T>& from) {
  return from[below(rng, from.size())];
}

// Text that is not a number counts as 0, as strtod returns that. With 0 the deadline has passed
// before the loop starts, so only the seeds run.
double budgetSeconds() {
  const char* text = std::getenv("VANTLE_FUZZ_SECONDS");
  if (text == nullptr || *text == '\0') return 2.0;
  return std::strtod(text, nullptr);
}

// Base 0 lets the variable be decimal, hexadecimal with 0x, or octal with a leading 0. The failure
// message prints the seed in decimal, which reads back as the same number.
uint64_t baseSeed() {
  const char* text = std::getenv("VANTLE_FUZZ_SEED");
  if (text == nullptr || *text == '\0') return 0x76616e746c65;
  return std::strtoull(text, nullptr, 0);
}

// The input as C++ text, shortened, for the failure message.
std::string quoted(const std::string& input) {
  std::string out = "\"";
  const size_t shown = std::min<size_t>(input.size(), 2048);
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // An escape takes four characters and the terminator, so eight bytes are enough. A byte 0x01
      // followed by `A` comes out as \x01""A, where the closed and reopened literal keeps the A
      // out of the escape.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      // A hex digit right after would extend the escape.
      if (i + 1 < shown && std::isxdigit(static_cast<unsigned char>(input[i + 1]))) out += "\"\"";
    }
  }
  out += '"';
  if (shown < input.size()) out += " ... (" + std::to_string(input.size()) + " bytes)";
  return out;
}

// When a sanitizer ends the process, the input that did it is kept in a file
// in the working directory, for VANTLE_FUZZ_INPUT.
std::string currentInput;
// RunTarget sets this and RunOne sets currentInput. Both are globals because the sanitizer's death
// callback takes no arguments.
std::string currentTarget;

#ifdef VANTLE_ASAN
// Writes the raw bytes rather than the quoted form, so a replay gets exactly the same input. The
// file name depends on the target alone: a later crash of the same target overwrites the earlier
// file.
void saveCurrentInput() {
  const std::string file = "fuzz-crash-" + currentTarget;
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(currentInput.data(), 1, currentInput.size(), f);
    std::fclose(f);
    std::fprintf(stderr, "fuzz: the input is saved in %s\n", file.c_str());
  }
}
#endif

// Applies one to four random edits, each to what the one before left. `input` is a copy, so the
// pool entry it came from stays as it was.
std::string Mutate(std::string input, Rng& rng, const Target& target,
                   const std::vector<std::string>& pool) {
  static const std::vector<char> kInteresting = {'\0', '\x7f', '\x80', '\xff', '/', '.', '"', '{',
                                                 '[',  ']',    '}',    ':',    ',', '-', '=', '\\'};
  const size_t steps = 1 + below(rng, 4);
  for (size_t s = 0; s < steps; ++s) {
    // May equal the size, which is a valid position for insert, erase, replace and substr: an edit
    // there appends, or removes nothing.
    const size_t at = below(rng, input.size() + 1);
    switch (below(rng, 9)) {
      case 0:
        // Flips a single bit. An empty string has no byte to change, and below() would still
        // return index 0, hence the test.
        if (!input.empty())
          input[below(rng, input.size())] ^= static_cast<char>(1u << below(rng, 8));
        break;
      case 1:
        if (!input.empty()) input[below(rng, input.size())] = pick(rng, kInteresting);
        break;
      case 2: {
        std::string bytes(1 + below(rng, 8), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        input.insert(at, bytes);
        break;
      }
      case 3:
        // erase stops at the end of the string, so a count that reaches past it is harmless.
        input.erase(at, 1 + below(rng, 16));
        break;
      case 4: {
        // On an empty input `from` is 0 and the chunk is empty. The chunk is copied out first
        // because the insertion shifts the bytes it came from.
        const size_t from = below(rng, input.size());
        const std::string chunk = input.substr(from, 1 + below(rng, 32));
        input.insert(below(rng, input.size() + 1), chunk);
        break;
      }
      case 5:
        if (!target.dictionary.empty()) {
          const std::string& token = pick(rng, target.dictionary);
          // Overwrites as many bytes as the token has, or as many as are left. With "abcd",
          // position 3 and the token "null", only the "d" is replaced and the result is "abcnull",
          // so the input can still grow near its end.
          input.replace(at, std::min(token.size(), input.size() - at), token);
        }
        break;
      case 6:
        if (!target.dictionary.empty()) input.insert(at, pick(rng, target.dictionary));
        break;
      case 7: {
        const std::string& other = pick(rng, pool);
        // Joins the head of this input to the tail of a pool entry: "abcdef" cut at 2 and "XYZ"
        // taken from 1 give "abYZ". The offset may equal the other's size, which adds nothing.
        input = input.substr(0, at) + other.substr(below(rng, other.size() + 1));
        break;
      }
      default:
        input.resize(at);
        break;
    }
  }
  // Insertions and splices can lengthen the input at every step, so the limit is applied once,
  // after the last one.
  if (input.size() > target.maxSize) input.resize(target.maxSize);
  return input;
}

// Runs one input; false, with the test failed, when the target objected.
bool RunOne(const Target& target, const std::string& input, const std::string& origin) {
  // Must be set before the target runs: if the process dies inside `entry`, the death callback can
  // save only what is stored here.
  currentInput = input;
  try {
    // The returned int is ignored. A target objects by throwing, and a normal return counts as a
    // pass.
    target.entry(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    return true;
  } catch (const Violation& v) {
    ADD_FAILURE() << target.name << ": " << v.what() << "\n  input (" << origin
                  << "): " << quoted(input);
  } catch (const std::exception& e) {
    ADD_FAILURE() << target.name << " threw " << e.what() << "\n  input (" << origin
                  << "): " << quoted(input);
  }
  return false;
}

// Replays the one given file, or else runs all seeds and then random inputs until the time is up.
// It stops at the first input that fails. It returns void because the ASSERT macros leave the
// function with a plain return.
void RunTarget(const Target& target) {
  currentTarget = target.name;
#ifdef VANTLE_ASAN
  __sanitizer_set_death_callback(saveCurrentInput);
#endif
  // The variable holds for the whole process, so each fuzz test that runs gets the same file.
  // Select the matching test with --gtest_filter when replaying.
  if (const char* file = std::getenv("VANTLE_FUZZ_INPUT"); file != nullptr && *file != '\0') {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file;
    std::stringstream content;
    content << in.rdbuf();
    RunOne(target, content.str(), file);
    return;
  }

  // The pool starts as a copy of the seeds, and pick() needs at least one element.
  ASSERT_FALSE(target.seeds.empty());
  for (size_t i = 0; i < target.seeds.size(); ++i) {
    if (!RunOne(target, target.seeds[i], "seed " + std::to_string(i))) return;
  }

  // Mixing in the name gives the targets different random sequences from one base seed. std::hash
  // may differ between standard libraries, so a run number is comparable only between builds that
  // share one.
  const uint64_t seed = baseSeed() ^ std::hash<std::string>{}(target.name);
  Rng rng(seed);
  std::vector<std::string> pool = target.seeds;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(budgetSeconds()));
  size_t runs = 0;
  // The clock is read between inputs only, so a slow input can overrun the budget. Time decides
  // how many inputs run, while their random choices follow from the seed.
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input;
    // One input in four comes from the generator and half of those are mutated too, so about one
    // in eight reaches the target just as generated. The rest are mutated pool entries.
    if (target.generate && below(rng, 4) == 0) {
      input = target.generate(rng, pool);
      if (below(rng, 2) == 0) input = Mutate(std::move(input), rng, target, pool);
    } else {
      input = Mutate(pick(rng, pool), rng, target, pool);
    }
    ++runs;
    // Reports the base seed, not the mixed one, as that is what the variable takes. Getting back
    // to a run by its number needs a budget long enough to reach it.
    if (!RunOne(target, input,
                "run " + std::to_string(runs) +
                    " with VANTLE_FUZZ_SEED=" + std::to_string(baseSeed()))) {
      return;
    }
    // Keep some inputs, so that mutations build on each other.
    if (below(rng, 8) == 0) {
      if (pool.size() < 256) {
        pool.push_back(std::move(input));
      } else {
        // The seeds fill the first places of the pool and are never replaced. With 16 seeds and a
        // full pool, the new input takes one of the places 16 to 255.
        pool[target.seeds.size() + below(rng, pool.size() - target.seeds.size())] =
            std::move(input);
      }
    }
  }
  ::testing::Test::RecordProperty("runs", static_cast<int>(runs));
  std::printf("%s: %zu inputs\n", target.name, runs);
}

// The words of a text, split at blanks and line breaks.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// ---- Decoding ---------------------------------------------------------------

// A value nested `depth` levels deep where the records keep any JSON: inside
// an environment, alone and inside an app listing.
std::string nestedReply(Rng& rng, const std::vector<std::string>& dictionary) {
  // Mostly shallow, sometimes about as deep as a reply may nest, now and then
  // far deeper.
  size_t depth = 1 + below(rng, 50);
  // Gives 500 to 529 levels. The next line draws separately and, one time in ten, overrides either
  // depth with 1000 to 50999.
  if (below(rng, 8) == 0) depth = 500 + below(rng, 30);
  if (below(rng, 10) == 0) depth = 1000 + below(rng, 50000);
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    if (below(rng, 2) == 0) {
      open += "[";
      close += "]";
    } else {
      open += "{\"k\":";
      close += "}";
    }
  }
  // `close` was collected in the order of opening, so it is reversed here: "[" then "{" collects
  // "]}" and must end as "}]". This works because each closer is one character. The innermost
  // value is any dictionary word, so the reply need not be valid JSON.
  const std::string value =
      open + pick(rng, dictionary) + std::string(close.rbegin(), close.rend());
  switch (below(rng, 3)) {
    case 0:
      return "{\"environment_json\":{\"deep\":" + value + "}}";
    case 1:
      return "{\"resources\":[{\"entity\":{\"environment_json\":{\"deep\":" + value + "}}}]}";
    default:
      return value;
  }
}

Target decodeTarget() {
  Target t{"FuzzDecode", FuzzDecode, DecodeSeeds(), {}, {}};
  t.dictionary = words(
      R"(null true false 0 -1 1.5 1e999 -1e400 1e-400 9223372036854775807 9223372036854775808
         -9223372036854775809 18446744073709551616 [] {} "" "\ud800" "\u0000" " { } [ ] , :
         "environment_json": "resources": "entity": "details": "errors": "warnings":
         "messages": "job": "VCAP_SERVICES": "system_env_json": "ports": "memory": "status":
         "total_results": "credentials":)");
  // Room for the deep replies: a level takes 2 or 6 bytes, 4 on average, so 50999 levels come to
  // about 204000 bytes of the 262144 allowed.
  t.maxSize = 1 << 18;
  // The generator captures this copy by value. A reference to `t` would dangle once the function
  // has returned.
  const auto dictionary = t.dictionary;
  t.generate = [dictionary](Rng& rng, const std::vector<std::string>&) {
    return nestedReply(rng, dictionary);
  };
  return t;
}

// ---- Templates and catalogues ------------------------------------------------

const std::vector<std::string> kTemplatePieces = {
    "{{",       "}}",     "{{.",      "{{.A}}",    "{{.APP_NAME}}",
    "{{._1}}",  "{{.1}}", "{{ .A }}", "{{.}}",     "{",
    "}",        ".",      "_",        "A",         "text ",
    "\xc3\xa9", "\n",     "\\n",      "<no value>"};

std::string randomTemplate(Rng& rng) {
  std::string text;
  // Up to seven pieces are joined with nothing between them, so fragments can combine: "{{.", "A"
  // and "}}" make "{{.A}}".
  for (size_t n = below(rng, 8); n > 0; --n) text += pick(rng, kTemplatePieces);
  return text;
}

Target templateTarget() {
  Target t{"FuzzTemplate", FuzzTemplate, TemplateSeeds(), {}, {}};
  t.dictionary = kTemplatePieces;
  // The s suffix keeps the zero byte. A plain literal would end at it and give an empty string.
  t.dictionary.push_back("\0"s);
  t.dictionary.push_back("\0A\0value"s);
  t.generate = [](Rng& rng, const std::vector<std::string>&) {
    std::string input = randomTemplate(rng);
    // Adds up to three variables after the template, each as a zero byte, the name, a zero byte
    // and the value. Names can repeat or be empty, and values are built from template pieces as
    // well.
    for (size_t n = below(rng, 4); n > 0; --n) {
      input += "\0"s + pick(rng, std::vector<std::string>{"A", "APP_NAME", "_1", "", "B"}) + '\0' +
               randomTemplate(rng);
    }
    return input;
  };
  return t;
}

// JSON text for a template piece.
std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Quote, backslash and newline are the only characters escaped, which is enough for the
    // template pieces, as they hold no other control character. A real newline becomes \n, while a
    // backslash followed by n becomes \\n.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

Target catalogueTarget() {
  Target t{"FuzzCatalogue", FuzzCatalogue, CatalogueSeeds(), {}, {}};
  // words() splits at the blanks, so the first three tokens are {"id":" and ","translation":" and
  // "}, the parts around the two strings of a record.
  t.dictionary = words(
      R"({"id":" ","translation":" "} { } [ ] , : "id" "translation" {{.A}} {{ }} null 1e999
         -1e400 "\u00e9" "\ud800" true [[[[[[[[ ]]]]]]]])");
  t.generate = [](Rng& rng, const std::vector<std::string>&) {
    std::string doc = "[";
    for (size_t n = below(rng, 6); n > 0; --n) {
      if (doc.size() > 1) doc += ",";
      // "A" is listed twice, which makes entries with the same id more likely.
      const std::string id = pick(rng, std::vector<std::string>{"A", "B", "Msg_NAME", "", "A"});
      doc += "{\"id\":" + jsonText(id) + ",\"translation\":" + jsonText(randomTemplate(rng)) + "}";
    }
    return doc + "]";
  };
  return t;
}

// ---- The command line ---------------------------------------------------------

const std::vector<std::string> kArgumentWords = {
    "generate", "validate", "list",     "help",    "h",         "-",         "--",
    "---",      "-=",       "--output", "-output", "--output=", "out",       "--ios",
    "-android", "--swift",  "--js",     "--go",    "--unzip",   "-a",        "-f",
    "-l",       "-r",       "--url",    "--help",  "-h",        "-v",        "--version",
    "-x",       "=true",    "=false",   "=maybe",  "=",         "spec.json", "MySDK"};

Target commandLineTarget() {
  Target t{"FuzzCommandLine", FuzzCommandLine, CommandLineSeeds(), {}, {}};
  t.dictionary = kArgumentWords;
  // The generator separates arguments with a zero byte, so this token lets a mutation split one
  // argument in two.
  t.dictionary.push_back("\0"s);
  t.generate = [](Rng& rng, const std::vector<std::string>&) {
    std::string input;
    for (size_t n = below(rng, 8); n > 0; --n) {
      if (!input.empty()) input += '\0';
      input += pick(rng, kArgumentWords);
      // Sometimes a second word is glued to the first with no separator, which gives forms such as
      // "--ios=maybe".
      if (below(rng, 4) == 0) input += pick(rng, kArgumentWords);
    }
    return input;
  };
  return t;
}

// ---- Archives -------------------------------------------------------------------

uint16_t get16(const std::string& s, size_t at) {
  // Little-endian: the bytes 0x34 0x12 give 0x1234. The casts to uint8_t matter where char is
  // signed, as a byte of 0x80 or more would otherwise set all the higher bits.
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Overwrites two bytes in place, low byte first, and drops the higher bits of `v`. Both positions
// must lie inside the string.
void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v & 0xffff);
  put16(s, at + 2, v >> 16);
}

// Rewrites one field of one central directory record: the name, the system
// and attributes, the method or a size, as a damaged or hostile archive would
// carry them; or lists one record twice, so that two entries share data.
std::string mutateDirectory(Rng& rng, std::string archive) {
  // Offsets of the records, found by their signature. A record counts only if its 46 fixed bytes
  // fit, so the field writes below stay inside the archive.
  std::vector<size_t> records;
  for (size_t at = archive.find("PK\x01\x02"); at != std::string::npos;
       at = archive.find("PK\x01\x02", at + 4)) {
    if (at + 46 <= archive.size()) records.push_back(at);
  }
  if (records.empty()) return archive;
  const size_t at = pick(rng, records);
  const size_t nameLength = get16(archive, at + 28);
  const size_t nameAt = at + 46;
  static const uint32_t kModes[] = {0120777, 0120000, 040755,  0104755, 0102755,
                                    041777,  0100644, 0100000, 0777,    0};
  switch (below(rng, 7)) {
    case 0: {  // the name, keeping its length so the records still line up
      static const std::vector<std::string> kNames = {"../", "/", "..", "./", "\\", "C:", "//"};
      if (nameLength == 0 || nameAt + nameLength > archive.size()) break;
      const std::string& token = pick(rng, kNames);
      const size_t offset = below(rng, nameLength);
      // Replaces exactly as many bytes as it writes, cutting the token at the end of the name. For
      // a name of 5 bytes and offset 4, "../" is cut to ".".
      archive.replace(nameAt + offset, std::min(token.size(), nameLength - offset), token, 0,
                      std::min(token.size(), nameLength - offset));
      break;
    }
    case 1:  // the system that made the entry: DOS, Unix, NTFS, VFAT, OS X, other
      archive[at + 5] = static_cast<char>(pick(rng, std::vector<int>{0, 3, 10, 14, 19, 6, 255}));
      break;
    case 2: {
      const uint32_t mode = kModes[below(rng, std::size(kModes))];
      // The upper half of the external attributes holds the Unix mode and the low byte the DOS
      // attributes, where 0x10 marks a directory. Mode 0120777 gives 0xA1FF0000, a symbolic link,
      // and with 0x10 set the two halves disagree.
      put32(archive, at + 38, mode << 16 | static_cast<uint32_t>(below(rng, 2) ? 0x10 : 0));
      break;
    }
    case 3:  // the method: stored, deflated, bzip2, unknown
      put16(archive, at + 10, pick(rng, std::vector<uint32_t>{0, 8, 12, 99}));
      break;
    case 4:  // a size or the offset
      put32(archive, at + pick(rng, std::vector<size_t>{20, 24, 42}),
            pick(rng, std::vector<uint32_t>{0, 1, 0xffffffff, 0x7fffffff,
                                            static_cast<uint32_t>(rng())}));
      break;
    case 5:  // the name's length
      // A reader finds the next record by adding the lengths to the fixed size, so a name length
      // that is off by one shifts all that follows.
      put16(archive, at + 28,
            pick(rng, std::vector<uint32_t>{0, 1, static_cast<uint32_t>(nameLength + 1), 0xffff}));
      break;
    default:  // one entry listed twice
      // Takes the index of a record, drawn anew, and not the offset `at` chosen above.
      return RepeatRecord(archive, below(rng, records.size()));
  }
  return archive;
}

std::string randomArchive(Rng& rng) {
  const std::string absolute = ArchiveScratchDirectory() + "/w/x/y/absolute";
  const std::vector<std::string> names = {"a",
                                          "a/",
                                          "a/b",
                                          "a/b/",
                                          "dir/file.txt",
                                          "../x",
                                          "a/../../x",
                                          "a/./b",
                                          "./",
                                          ".",
                                          "..",
                                          "a//b",
                                          "/abs",
                                          absolute,
                                          "a\\..\\x",
                                          "C:x",
                                          std::string(149, 'n'),
                                          std::string(150, 'n'),
                                          ".a.part-0123456789ab",
                                          "x/../y",
                                          "a/b/../../../../x"};
  static const std::vector<uint32_t> kModes = {0100644, 0100755, 0120777, 040755, 0104755, 0100000};
  std::vector<ArchiveEntry> entries;
  for (size_t n = 1 + below(rng, 5); n > 0; --n) {
    // Name, content and mode are drawn independently, so an entry can contradict itself, such as a
    // name ending in "/" with the mode of a regular file. The same name can also come up more than
    // once.
    ArchiveEntry e{pick(rng, names), std::string(below(rng, 64), 'd')};
    if (below(rng, 2) == 0) e.unixMode = pick(rng, kModes);
    if (below(rng, 6) == 0) e.dosAttributes = below(rng, 2) == 0 ? 0x10 : 0x01;
    e.stored = below(rng, 2) == 0;
    entries.push_back(std::move(e));
  }
  return BuildArchive(entries);
}

Target archiveTarget() {
  Target t{"FuzzArchive", FuzzArchive, ArchiveSeeds(), {}, {}};
  t.dictionary = {"../",
                  "..",
                  "/",
                  "\\",
                  "C:",
                  "\0"s,
                  "PK\x01\x02"s,
                  "PK\x03\x04"s,
                  "PK\x05\x06"s,
                  "\xff\xff\xff\xff"s,
                  "\xff\xa1"s,
                  "\xed\x41"s,
                  "\x00\x00\x00\x00"s};
  t.maxSize = 1 << 16;
  t.generate = [](Rng& rng, const std::vector<std::string>& pool) {
    if (below(rng, 2) == 0) return randomArchive(rng);
    // The pool also keeps mutated inputs. One that has lost all its directory records comes back
    // unchanged.
    return mutateDirectory(rng, pick(rng, pool));
  };
  return t;
}

// ---- YAML ------------------------------------------------------------------------

const std::vector<std::string> kYamlPieces = {
    "key: ",    "- ",      "? ",        ": ",
    "value",    "1",       "&a ",       "*a",
    "*b",       "&b ",     "!!str ",    "!t ",
    "!e!t ",    "!<x> ",   "[",         "]",
    "{",        "}",       ", ",        "'q'",
    "\"q\\t\"", "'",       "\"",        "|",
    ">-",       "|+2",     "# note",    "---",
    "...",      "\t",      " ",         "\xEF\xBB\xBF",
    "\\x4",     "\\uD800", "%YAML 1.2", "%TAG !e! tag:x,2000:",
    "\r",       "@",       "`"};

// Lines of YAML pieces at random indentation (tabs now and then), sometimes
// wrapped in collections nested about as deep as the parser allows.
std::string randomYaml(Rng& rng) {
  std::string text;
  for (size_t lines = 1 + below(rng, 12); lines > 0; --lines) {
    // One line in ten starts with a tab, the others with 0, 2, 4, 6 or 8 spaces.
    text += below(rng, 10) == 0 ? std::string("\t") : std::string(2 * below(rng, 5), ' ');
    for (size_t n = 1 + below(rng, 4); n > 0; --n) text += pick(rng, kYamlPieces);
    text += '\n';
  }
  if (below(rng, 4) == 0) {
    // A third of the wrapped texts nest 480 to 519 levels, the others 1 to 30.
    const size_t depth = below(rng, 3) == 0 ? 480 + below(rng, 40) : 1 + below(rng, 30);
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
      const bool sequence = below(rng, 2) == 0;
      open += sequence ? "[" : "{k: ";
      close += sequence ? "]" : "}";
    }
    // The collection holds a single piece and stands on its own line ahead of the others. A
    // mapping around a sequence gives "{k: [1]}", with the closers reversed as in nestedReply.
    text = open + pick(rng, kYamlPieces) + std::string(close.rbegin(), close.rend()) + "\n" + text;
  }
  return text;
}

Target yamlTarget() {
  Target t{"FuzzYaml", FuzzYaml, YamlSeeds(), {}, {}};
  t.dictionary = kYamlPieces;
  t.dictionary.push_back("\0"s);
  t.dictionary.push_back("\n"s);
  t.dictionary.push_back("\xFF\xFE"s);
  t.dictionary.push_back("\xFE\xFF"s);
  // The last three tokens are byte order marks of UTF-16, little and big endian, and of big-endian
  // UTF-32. The s suffix is needed here for the leading zero bytes.
  t.dictionary.push_back("\0\0\xFE\xFF"s);
  t.maxSize = 1 << 16;
  t.generate = [](Rng& rng, const std::vector<std::string>&) { return randomYaml(rng); };
  return t;
}

// ---- The session file -------------------------------------------------------

const std::vector<std::string> kSessionKeys = {
    "ConfigVersion", "Target",          "APIVersion",         "AuthorizationEndpoint",
    "AccessToken",   "RefreshToken",    "UAAOAuthClient",     "OrganizationFields",
    "SpaceFields",   "QuotaDefinition", "GUID",               "Name",
    "AllowSSH",      "SSLDisabled",     "AsyncTimeout",       "PluginRepos",
    "URL",           "memory_limit",    "total_reserved_route_ports",
    "Locale",        "HostSchema",      "Unknown",            ""};

// A JSON value of a random kind, nested up to `depth` more levels.
std::string randomValue(Rng& rng, size_t depth) {
  // At depth 0 only the six scalar kinds can be chosen, which ends the recursion. Above that, two
  // of the nine choices are an object and one an array. Each holds at most four values, so depth 4
  // gives no more than 256 innermost ones.
  switch (depth == 0 ? below(rng, 6) : below(rng, 9)) {
    case 0: return "null";
    case 1: return below(rng, 2) == 0 ? "true" : "false";
    case 2: return pick(rng, std::vector<std::string>{"3", "0", "-1", "2.5", "1e999",
                                                         "18446744073709551615", "-0"});
    case 3: return "\"" + pick(rng, kSessionKeys) + "\"";
    case 4: return "\"\\u0000\\ud83d\\ude00\"";
    case 5: return "\"bearer x\"";
    case 6:
    case 7: {
      std::string out = "{";
      for (size_t n = below(rng, 5); n > 0; --n) {
        out += "\"" + pick(rng, kSessionKeys) + "\": " + randomValue(rng, depth - 1);
        // `n` counts down, so it is 1 at the last member, which gets no comma.
        if (n > 1) out += ", ";
      }
      return out + "}";
    }
    default: {
      std::string out = "[";
      for (size_t n = below(rng, 5); n > 0; --n) {
        out += randomValue(rng, depth - 1);
        if (n > 1) out += ", ";
      }
      return out + "]";
    }
  }
}

// A version 3 session (mostly) of random members, some of them known to the
// store with values of any type, a repository list with repeated entries,
// and now and then a member nested about as deep as the bound, or past it.
std::string randomSession(Rng& rng) {
  std::string out = below(rng, 8) == 0 ? "{" : "{\"ConfigVersion\": 3";
  for (size_t n = below(rng, 8); n > 0; --n) {
    if (out.size() > 1) out += ", ";
    out += "\"" + pick(rng, kSessionKeys) + "\": " + randomValue(rng, 1 + below(rng, 4));
  }
  if (below(rng, 3) == 0) {
    // Drawn once and then repeated, so all of the up to 39 entries in a list are identical.
    const std::string entry = below(rng, 2) == 0
                                  ? "{\"Name\": \"a\", \"URL\": \"u\"}"
                                  : "{\"Name\": \"a\", \"URL\": \"u\", \"Signed\": true}";
    out += ", \"PluginRepos\": [";
    for (size_t n = below(rng, 40); n > 0; --n) out += entry + (n > 1 ? ", " : "");
    out += "]";
  }
  if (below(rng, 6) == 0) {
    // Either 500 to 519 levels or 1 to 5000. The session object around the member adds one more.
    const size_t depth = below(rng, 2) == 0 ? 500 + below(rng, 20) : 1 + below(rng, 5000);
    out += ", \"Deep\": " + std::string(depth, '[') + std::string(depth, ']');
  }
  return out + "}";
}

Target sessionFileTarget() {
  // The key list doubles as the dictionary, and the punctuation is added below. Its empty key
  // changes nothing when a mutation picks it.
  Target t{"FuzzSessionFile", FuzzSessionFile, SessionFileSeeds(), kSessionKeys, {}};
  t.dictionary.push_back("\"");
  t.dictionary.push_back("{");
  t.dictionary.push_back("}");
  t.dictionary.push_back("[");
  t.dictionary.push_back("]");
  t.dictionary.push_back(", ");
  t.dictionary.push_back(": ");
  t.maxSize = 1 << 16;
  t.generate = [](Rng& rng, const std::vector<std::string>&) { return randomSession(rng); };
  return t;
}

// One test per target, so a failure in one does not stop the others, and
// --gtest_filter=Fuzz.Decode runs this one alone.
TEST(Fuzz, Decode) { RunTarget(decodeTarget()); }
TEST(Fuzz, Template) { RunTarget(templateTarget()); }
TEST(Fuzz, Catalogue) { RunTarget(catalogueTarget()); }
TEST(Fuzz, CommandLine) { RunTarget(commandLineTarget()); }
TEST(Fuzz, Archive) { RunTarget(archiveTarget()); }
TEST(Fuzz, Yaml) { RunTarget(yamlTarget()); }
TEST(Fuzz, SessionFile) { RunTarget(sessionFileTarget()); }

}  // namespace
}  // namespace fuzz
