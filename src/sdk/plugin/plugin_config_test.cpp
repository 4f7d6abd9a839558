/*
 * Exercises the settings store through real files in a temporary directory, so loading, converting
 * and saving are checked together. A test writes the JSON text, makes a store over it, and
 * compares what the getters return with fixed values or the exact error text. The later tests
 * change or block the file behind the store's back to show which state counts: after the first use
 * that is the copy in memory, and a save writes that copy out whole. A file that fails to load
 * raises a Panic once and then blocks saving.
 */
#include "sdk/plugin/plugin_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "sdk/configuration/testing.h"
#include "sdk/files/files.h"
#include "sdk/plugin/panic.h"

namespace sdk::plugin {
namespace {

using nlohmann::json;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

struct PluginConfigFixture : ::testing::Test {
  ScopedTempDir tmp;
  std::string path = tmp / "plugins/vantle/config.json";

  // The text is on disk before the store exists, but the store reads it only at its first call, so
  // a test can still alter the file between the two.
  std::unique_ptr<PluginConfig> withFile(const std::string& content) {
    WriteText(path, content);
    return NewPluginConfig(path);
  }
};

// Type names are compared literally, including forms such as float64 and []interface{}, so
// changing one in the store's messages breaks these tests.
std::string typeError(const std::string& key, const std::string& type) {
  return "plugin config: " + key + " - unable to convert value to type " + type + ".";
}

TEST_F(PluginConfigFixture, MissingFileIsCreatedEmptyAtFirstUse) {
  auto cfg = NewPluginConfig(path);
  EXPECT_FALSE(sdk::files::FileExists(path));
  // A mere query is enough to trigger the load, and the load of a missing file writes the empty
  // object.
  EXPECT_FALSE(cfg->Exists("anything"));
  EXPECT_EQ(ReadText(path), "{}");
}

TEST_F(PluginConfigFixture, ScalarConversions) {
  auto cfg = withFile(R"({
    "num": 3.9, "neg": -3.9, "big": 1e300, "whole": 42, "hex": "0x1F", "oct": "010",
    "dec": "-12", "yes": "yes", "T": "T", "zero": "0", "flag": true, "text": "hello",
    "ftext": "2.5e3", "small": 0.000001, "null": null, "list": [1], "inf": "-Inf",
    "tiny": 1.5e-7, "negz": -0.0, "huge": 123456789012345678901234.0
  })");
  // One row gives the expected outcome of reading the same stored value through all four scalar
  // getters.
  struct Case {
    std::string key;
    std::string asString;  // "!" marks a TypeError
    std::string asInt;
    std::string asFloat;
    std::string asBool;
  };
  // Numbers are truncated toward zero, so 3.9 gives 3 and -3.9 gives -3, while 1e300 does not fit
  // int64_t and is an error. Text is stricter: "2.5e3" reads as the float 2500 but not as an int.
  // The text "010" is octal for the int getter, 8, and decimal for the float getter, 10. Numbers
  // turn into text without an exponent: the 24-digit value keeps 17 significant digits,
  // 12345678901234569, followed by seven zeros.
  const Case cases[] = {
      {"num", "3.9", "3", "3.9", "!"},
      {"neg", "-3.9", "-3", "-3.9", "!"},
      {"big", "1" + std::string(300, '0'), "!", "1e+300", "!"},
      {"whole", "42", "42", "42", "!"},
      {"hex", "0x1F", "31", "31", "!"},
      {"oct", "010", "8", "10", "!"},
      {"dec", "-12", "-12", "-12", "!"},
      {"yes", "yes", "!", "!", "!"},
      {"T", "T", "!", "!", "true"},
      {"zero", "0", "0", "0", "false"},
      {"flag", "true", "!", "!", "true"},
      {"text", "hello", "!", "!", "!"},
      {"ftext", "2.5e3", "!", "2500", "!"},
      {"small", "0.000001", "0", "1e-06", "!"},
      {"list", "!", "!", "!", "!"},
      {"inf", "-Inf", "!", "-inf", "!"},
      {"tiny", "0.00000015", "0", "1.5e-07", "!"},
      {"negz", "-0", "0", "-0", "!"},
      {"huge", "123456789012345690000000", "!", "1.23457e+23", "!"},
  };
  // Default stream formatting keeps six significant digits, which is why the table has
  // 1.23457e+23. Comparing text also tells -0 from 0, which == on doubles would not.
  auto show = [](double d) {
    std::ostringstream os;
    os << d;
    return os.str();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The defaults "dflt", -7 and 0.5 match no expected result, so a fallback cannot pass for a
    // conversion. The bool default true does equal the result for "T" and "flag"; there the check
    // on err makes the difference.
    auto s = cfg->GetStringWithDefault(c.key, "dflt");
    auto i = cfg->GetIntWithDefault(c.key, -7);
    auto f = cfg->GetFloatWithDefault(c.key, 0.5);
    auto b = cfg->GetBoolWithDefault(c.key, true);
    if (c.asString == "!") {
      EXPECT_EQ(s.value, "dflt");
      // ASSERT stops the test here, because the next line dereferences err.
      ASSERT_TRUE(s.err);
      EXPECT_EQ(s.err->Message(), typeError(c.key, "string"));
    } else {
      EXPECT_FALSE(s.err);
      EXPECT_EQ(s.value, c.asString);
    }
    if (c.asInt == "!") {
      EXPECT_EQ(i.value, -7);
      ASSERT_TRUE(i.err);
      EXPECT_EQ(i.err->Message(), typeError(c.key, "int"));
    } else {
      EXPECT_FALSE(i.err);
      EXPECT_EQ(std::to_string(i.value), c.asInt);
    }
    if (c.asFloat == "!") {
      EXPECT_EQ(f.value, 0.5);
      ASSERT_TRUE(f.err);
      EXPECT_EQ(f.err->Message(), typeError(c.key, "float64"));
    } else {
      EXPECT_FALSE(f.err);
      EXPECT_EQ(show(f.value), c.asFloat);
    }
    if (c.asBool == "!") {
      EXPECT_TRUE(b.value);
      ASSERT_TRUE(b.err);
      EXPECT_EQ(b.err->Message(), typeError(c.key, "bool"));
    } else {
      EXPECT_FALSE(b.err);
      EXPECT_EQ(b.value ? "true" : "false", c.asBool);
    }
  }
}

TEST_F(PluginConfigFixture, NullAndAbsentKeysGiveDefaultsWithoutError) {
  auto cfg = withFile(R"({"gone": null})");
  // A stored null and a missing key must be indistinguishable through every getter used below.
  for (const std::string key : {"gone", "absent"}) {
    EXPECT_FALSE(cfg->Exists(key));
    EXPECT_FALSE(cfg->Get(key));
    EXPECT_EQ(cfg->GetWithDefault(key, 5), json(5));
    auto s = cfg->GetStringWithDefault(key, "d");
    EXPECT_EQ(s.value, "d");
    EXPECT_FALSE(s.err);
    // Without a caller's default, the int getter falls back to 0.
    auto i = cfg->GetInt(key);
    EXPECT_EQ(i.value, 0);
    EXPECT_FALSE(i.err);
    auto list = cfg->GetStringSlice(key);
    EXPECT_TRUE(list.value.empty());
    EXPECT_FALSE(list.err);
    auto map = cfg->GetStringMap(key);
    EXPECT_TRUE(map.value.empty());
    EXPECT_FALSE(map.err);
  }
}

TEST_F(PluginConfigFixture, ListAndMapConversions) {
  auto cfg = withFile(R"({
    "mixed": ["a", true, 2, 2.5],
    "withObject": ["a", {"k": 1}],
    "ints": [1, "0x10", 2.7],
    "floats": [1, "1.5"],
    "map": {"b": 1, "a": "x", "c": false},
    "deep": {"a": [1]},
    "scalar": "x"
  })");
  auto strings = cfg->GetStringSlice("mixed");
  EXPECT_FALSE(strings.err);
  EXPECT_EQ(strings.value, (std::vector<std::string>{"a", "true", "2", "2.5"}));

  auto failed = cfg->GetStringSlice("withObject");
  // The first element "a" converts, yet it is not returned: a failure leaves no partial list.
  EXPECT_TRUE(failed.value.empty());
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err->Message(), typeError("withObject", "[]string"));

  // Elements follow the scalar rules: "0x10" becomes 16 and 2.7 is cut to 2.
  EXPECT_EQ(cfg->GetIntSlice("ints").value, (std::vector<int64_t>{1, 16, 2}));
  EXPECT_EQ(cfg->GetFloatSlice("floats").value, (std::vector<double>{1, 1.5}));
  EXPECT_EQ(cfg->GetIntSlice("mixed").err->Message(), typeError("mixed", "[]int"));
  EXPECT_EQ(cfg->GetFloatSlice("scalar").err->Message(), typeError("scalar", "[]float64"));
  // GetSlice hands out elements unconverted, so the mixed types do no harm; only a value that is
  // not a list fails, as the object "map" does below.
  EXPECT_EQ(cfg->GetSlice("mixed").value.size(), 4u);
  EXPECT_EQ(cfg->GetSlice("map").err->Message(), typeError("map", "[]interface{}"));

  auto texts = cfg->GetStringMapString("map");
  EXPECT_FALSE(texts.err);
  EXPECT_EQ(texts.value,
            (std::map<std::string, std::string>{{"a", "x"}, {"b", "1"}, {"c", "false"}}));
  EXPECT_EQ(cfg->GetStringMapString("deep").err->Message(), typeError("deep", "map[string]string"));
  // The nested list that made GetStringMapString fail comes through GetStringMap as it is.
  EXPECT_EQ(cfg->GetStringMap("deep").value.at("a"), json::array({1}));
  EXPECT_EQ(cfg->GetStringMap("mixed").err->Message(),
            typeError("mixed", "map[string]interface{}"));
}

TEST_F(PluginConfigFixture, SetAndEraseRewriteTheWholeFileSorted) {
  auto cfg = withFile(R"({"zeta":1,"alpha":{"y":1,"x":2}})");
  // An empty Status means success, hence ASSERT_FALSE.
  ASSERT_FALSE(cfg->Set("mid", json::array({"a", nullptr})));
  EXPECT_EQ(ReadText(path),
            "{\n"
            "  \"alpha\": {\n"
            "    \"x\": 2,\n"
            "    \"y\": 1\n"
            "  },\n"
            "  \"mid\": [\n"
            "    \"a\",\n"
            "    null\n"
            "  ],\n"
            "  \"zeta\": 1\n"
            "}");
  EXPECT_EQ(cfg->GetInt("zeta").value, 1);

  // The store has already loaded, so this outside edit is neither noticed nor merged: the next
  // save overwrites it.
  WriteText(path, "{\"outside\": \"change\"}");
  ASSERT_FALSE(cfg->Erase("absent"));  // still rewrites from memory
  EXPECT_EQ(json::parse(ReadText(path)),
            json::parse(R"({"alpha":{"x":2,"y":1},"mid":["a",null],"zeta":1})"));

  ASSERT_FALSE(cfg->Erase("zeta"));
  EXPECT_FALSE(cfg->Exists("zeta"));
  // A new store has to read the file, which shows that the removal reached the disk and not just
  // memory.
  EXPECT_FALSE(NewPluginConfig(path)->Exists("zeta"));
  EXPECT_TRUE(NewPluginConfig(path)->Exists("mid"));
}

TEST_F(PluginConfigFixture, FailedSaveIsReturnedAndTheValueStays) {
  auto cfg = withFile("{}");
  // Forces the load while the file is still readable; otherwise Set would meet the blocked path on
  // its first load instead of on the save.
  EXPECT_FALSE(cfg->Exists("k"));
  std::filesystem::remove_all(tmp / "plugins");
  // A plain file now stands where the directory plugins was, so the settings path below it cannot
  // be created.
  WriteText(tmp / "plugins", "blocking file");
  auto err = cfg->Set("k", "v");
  ASSERT_TRUE(err);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the message is left open.
  EXPECT_EQ(err->Message().rfind("unable to save plugin config: ", 0), 0u);
  EXPECT_EQ(cfg->GetString("k").value, "v");
}

// The settings that could not be read are never replaced by the few set
// after the failure: the value stays in memory and the save is refused.
TEST_F(PluginConfigFixture, UnreadableFileEndsTheCommandOnceAndIsNeverRewritten) {
  // The first three texts are malformed JSON; "[1, 2]" parses but is not an object, and must be
  // refused in the same way.
  for (const std::string content : {"{oops", "{\"retries\": 3,}", "{\"retr", "[1, 2]"}) {
    SCOPED_TRACE(content);
    auto cfg = withFile(content);
    std::string failure;
    try {
      cfg->Get("k");
      FAIL() << "expected the command to end";
    } catch (const Panic& p) {
      failure = p.value;
    }
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(cfg->Exists("k"));  // loaded once; no second exception
    auto err = cfg->Set("k", "v");
    ASSERT_TRUE(err);
    // The load failure is remembered, and its text becomes the reason given for each refused save.
    EXPECT_EQ(err->Message(), "unable to save plugin config: " + failure);
    EXPECT_EQ(cfg->Erase("k")->Message(), err->Message());
    EXPECT_EQ(ReadText(path), content);
  }
}

}  // namespace
}  // namespace sdk::plugin
