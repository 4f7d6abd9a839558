#include "sdk/configuration/persistor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "sdk/configuration/testing.h"
#include "sdk/files/testing.h"
#include "sdk/json_bounds.h"

namespace sdk::configuration {
namespace {

using nlohmann::ordered_json;
using sdk::testing::ModeOf;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

TEST(DiskPersistor, SaveCreatesDirectoryAndWritesIndentedJSON) {
  ::umask(022);
  ScopedTempDir tmp;
  DiskPersistor p(tmp / "a/b/config.json");
  ordered_json data = ordered_json::object();
  data["Zeta"] = "z";
  data["Alpha"] = 1;
  data["Unset"] = nullptr;
  data["Empty"] = ordered_json::array();
  data["Nested"] = {{"k", true}};
  data["NoMembers"] = ordered_json::object();

  ASSERT_FALSE(p.Save(data));
  EXPECT_EQ(ReadText(tmp / "a/b/config.json"),
            "{\n"
            "  \"Zeta\": \"z\",\n"
            "  \"Alpha\": 1,\n"
            "  \"Unset\": null,\n"
            "  \"Empty\": [],\n"
            "  \"Nested\": {\n"
            "    \"k\": true\n"
            "  },\n"
            "  \"NoMembers\": {}\n"
            "}");
  EXPECT_EQ(ModeOf(tmp / "a"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b/config.json"), 0600u);

  ordered_json back;
  ASSERT_FALSE(p.Load(back));
  EXPECT_EQ(back, data);
}

TEST(DiskPersistor, LoadErrorsTellMissingFromInvalid) {
  ScopedTempDir tmp;
  ordered_json data = {{"kept", 1}};

  auto missing = DiskPersistor(tmp / "none.json").Load(data);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->IsNotExist());

  WriteText(tmp / "bad.json", "{\"a\": ");
  auto invalid = DiskPersistor(tmp / "bad.json").Load(data);
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->GetKind(), Error::Kind::Malformed);
  EXPECT_NE(invalid->Message().find("bad.json"), std::string::npos);
  EXPECT_EQ(data, (ordered_json{{"kept", 1}}));

  // Nothing but white space is told apart: such a file holds nothing to lose.
  WriteText(tmp / "blank.json", " \r\n\t");
  auto blank = DiskPersistor(tmp / "blank.json").Load(data);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->GetKind(), Error::Kind::Empty);
  EXPECT_NE(blank->Message().find("blank.json"), std::string::npos);
}

TEST(DiskPersistor, SaveFailureKeepsOldContent) {
  ScopedTempDir tmp;
  // The parent "directory" is a file: nothing can be created below it.
  WriteText(tmp / "notadir", "precious");
  auto err = DiskPersistor(tmp / "notadir/config.json").Save(ordered_json::object());
  ASSERT_TRUE(err);
  EXPECT_EQ(ReadText(tmp / "notadir"), "precious");
}

std::string nested(size_t depth, const std::string& inside = "") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// Files past the bounds are refused before they are parsed or built up,
// with an error of their own kind (neither missing, blank nor malformed, so
// no store takes them for a file to start afresh); `data` stays as it was.
// Files at the bounds are read.
TEST(DiskPersistor, LoadRefusesFilesPastTheBounds) {
  ScopedTempDir tmp;
  const size_t limit = sdk::kMaxJSONNesting;
  // A document of `size` bytes, indented already: an object with one text
  // member filling it.
  const auto ofSize = [](size_t size) {
    return "{\n  \"a\": \"" + std::string(size - 13, 'x') + "\"\n}";
  };
  // Compact, it is small; indented, each of its 1000 lines takes about a
  // kilobyte of blanks.
  std::string wide = std::string(limit - 1, '[');
  for (int i = 0; i < 5000; ++i) wide += i == 0 ? "0" : ",0";
  wide += std::string(limit - 1, ']');
  struct Case {
    const char* name;
    std::string content;
    std::string refusal;  // empty: read
  };
  const Case cases[] = {
      {"nested to the bound", "{\"k\": " + nested(limit - 1) + "}", ""},
      {"nested past the bound", "{\"k\": " + nested(limit) + "}",
       "nested deeper than 512 levels"},
      {"a million levels", nested(1000000), "nested deeper than 512 levels"},
      {"brackets in a text", "{\"k\": \"" + std::string(2000, '[') + "\"}", ""},
      {"as large as allowed", ofSize(kMaxConfigFileBytes), ""},
      {"a number past its bound", "{\"n\": " + std::string(sdk::kMaxJSONNumberBytes + 1, '1') + "}",
       "a number longer than " + std::to_string(sdk::kMaxJSONNumberBytes) + " bytes"},
      {"a byte larger", ofSize(kMaxConfigFileBytes + 1),
       "larger than " + std::to_string(kMaxConfigFileBytes) + " bytes"},
      {"small, but huge once indented", wide,
       "larger than " + std::to_string(kMaxConfigFileBytes) + " bytes once indented"},
  };
  for (const Case& c : cases) {
    WriteText(tmp / "config.json", c.content);
    ordered_json data = {{"kept", 1}};
    auto err = DiskPersistor(tmp / "config.json").Load(data);
    if (c.refusal.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err->Message();
      EXPECT_EQ(data, ordered_json::parse(c.content)) << c.name;
      continue;
    }
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err->GetKind(), Error::Kind::Generic) << c.name;
    EXPECT_NE(err->Message().find(tmp / "config.json"), std::string::npos) << c.name;
    EXPECT_NE(err->Message().find(c.refusal), std::string::npos) << c.name << ": " << err->Message();
    EXPECT_EQ(data, (ordered_json{{"kept", 1}})) << c.name;
  }
}

// A number written back with the value it was read with keeps its text; one
// whose value changed, or that was not read, is written as the library
// writes it.
TEST(DiskPersistor, NumbersKeepTheirTextWhileTheirValueStays) {
  ScopedTempDir tmp;
  const std::string text = R"({
  "big": 123456789012345678901234567890,
  "zero": -0,
  "exponent": 1E2,
  "list": [
    1.50,
    {
      "deep": 2.0e-3
    }
  ],
  "changed": 1E2,
  "plain": 7
})";
  WriteText(tmp / "config.json", text);
  DiskPersistor p(tmp / "config.json");
  ordered_json data;
  ASSERT_FALSE(p.Load(data));
  ASSERT_FALSE(p.Save(data));
  EXPECT_EQ(ReadText(tmp / "config.json"), text);

  data["changed"] = 5;
  data["added"] = 1e2;
  ASSERT_FALSE(p.Save(data));
  std::string want = text;
  want.replace(want.find("1E2,\n  \"plain\""), 3, "5");
  want.insert(want.size() - 2, ",\n  \"added\": 100.0");
  EXPECT_EQ(ReadText(tmp / "config.json"), want);
}

// What Load would refuse is never written: every later command would find
// the file refused. The file stays as it was, byte for byte, and a missing
// one stays missing.
TEST(DiskPersistor, SaveRefusesFilesPastTheBound) {
  ScopedTempDir tmp;
  const std::string path = tmp / "config.json";
  const std::string before = "{\n  \"before\": 1\n}";
  for (const bool existing : {true, false}) {
    for (const size_t size : {kMaxConfigFileBytes, kMaxConfigFileBytes + 1}) {
      SCOPED_TRACE(std::to_string(size) + (existing ? " over a file" : " where there is none"));
      std::filesystem::remove(path);
      if (existing) WriteText(path, before);
      // Written, "{\n  \"a\": \"...\"\n}": 13 bytes around the text.
      const ordered_json document = {{"a", std::string(size - 13, 'x')}};

      Status err = DiskPersistor(path).Save(document);

      if (size <= kMaxConfigFileBytes) {
        EXPECT_FALSE(err) << err->Message();
        EXPECT_EQ(ReadText(path), document.dump(2));
        continue;
      }
      ASSERT_TRUE(err);
      EXPECT_EQ(err->Message(), "write " + path + ": larger than " +
                                    std::to_string(kMaxConfigFileBytes) + " bytes");
      EXPECT_EQ(err->GetKind(), Error::Kind::Generic);
      if (existing) {
        EXPECT_EQ(ReadText(path), before);
      } else {
        EXPECT_FALSE(std::filesystem::exists(path));
      }
    }
  }
}

// What the bound on the rewritten file counts is what Save writes.
TEST(IndentedSizeOver, CountsWhatSaveWrites) {
  const ordered_json docs[] = {
      ordered_json::object(),
      ordered_json::array(),
      ordered_json::parse(R"({"a": [], "b": {}, "c": [1, "x", null, true, -2.5e3],
                              "d": {"e": {"f": [[{}], [[]]]}}, "": "", "g": 18446744073709551615})"),
      ordered_json::parse(nested(40, "{\"k\": [1, 2, {\"l\": 3}]}")),
  };
  for (const ordered_json& doc : docs) {
    const std::string written = *EncodeIndentedJSON(doc);
    EXPECT_EQ(IndentedSizeOver(doc, UINT64_MAX), written.size()) << written;
    // Past a smaller bound it stops, somewhere above it.
    if (written.size() > 4) {
      EXPECT_GT(IndentedSizeOver(doc, 3), 3u) << written;
    }
  }
}

// Something other than a regular file where a configuration file belongs is
// refused at once: a FIFO would hold every command until someone writes to
// it.
TEST(DiskPersistor, LoadRefusesWhatIsNotARegularFile) {
  ScopedTempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directories(tmp / "dir.json");
  sdk::files::testing::LateFIFOWriter writer(tmp / "fifo.json");
  for (const std::string name : {"fifo.json", "dir.json"}) {
    ordered_json data = {{"kept", 1}};
    auto err = DiskPersistor(tmp / name).Load(data);
    ASSERT_TRUE(err) << name;
    EXPECT_EQ(err->Message(), "read " + (tmp / name) + ": not a regular file");
    EXPECT_EQ(err->GetKind(), Error::Kind::Generic) << name;
    EXPECT_EQ(data, (ordered_json{{"kept", 1}})) << name;
  }
}

}  // namespace
}  // namespace sdk::configuration
