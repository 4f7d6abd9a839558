/*
 * Checks the shipped catalogue files, the parser that reads them and the lookups of a loaded
 * Translator. The catalogue tests take the raw JSON from the resources, so they see file order and
 * layout that a parsed Catalogue no longer shows. The Translator tests go through initWithLocale,
 * or start from a default-constructed object. The totals are tied to the files: a new id has to
 * enter each locale's file in the same sorted place, and the numbers here change with it.
 */
#include "plugin/i18n/translator.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin/i18n/locale.h"
#include "plugin/resources/resources.h"

namespace plugin::i18n {
namespace {

// A failed load becomes an empty string, on which the JSON parse in the callers throws, so a
// missing file fails the test instead of passing unnoticed.
std::string catalogueFile(std::string_view locale) {
  auto bytes = resources::Asset("plugin/i18n/resources/" + std::string(locale) + ".all.json");
  return bytes.ok() ? *bytes : std::string();
}

// Reads the JSON directly because Catalogue is a std::map, which would sort the ids and hide their
// order in the file.
std::vector<std::string> idsInFileOrder(const std::string& json) {
  std::vector<std::string> ids;
  for (const auto& entry : nlohmann::json::parse(json)) ids.push_back(entry.at("id"));
  return ids;
}

TEST(CatalogueTest, AllTenHoldTheSame79IdsSorted) {
  const std::vector<std::string> english = idsInFileOrder(catalogueFile("en_US"));
  ASSERT_EQ(english.size(), 79u);
  // Capitals come before small letters here: "Z" (0x5A) sorts ahead of "a" (0x61).
  EXPECT_TRUE(std::is_sorted(english.begin(), english.end()));  // byte order
  for (std::string_view locale : SUPPORTED_LOCALES) {
    SCOPED_TRACE(locale);
    const std::string json = catalogueFile(locale);
    EXPECT_EQ(idsInFileOrder(json), english);
    auto catalogue = ParseCatalogue(json);
    ASSERT_TRUE(catalogue.ok()) << catalogue.error().Message();
    EXPECT_EQ(catalogue->size(), 79u);
    // Layout: the en_US file alone ends with a line break.
    EXPECT_EQ(json.substr(0, 6), "[\n  {\n");
    // Holds in both directions, so a line break added to another locale's file fails too. Empty
    // text cannot reach back(), since idsInFileOrder has already thrown on it.
    EXPECT_EQ(json.back() == '\n', locale == "en_US");
  }
}

TEST(CatalogueTest, OnlyEnglishHoldsTexts) {
  const auto english = nlohmann::json::parse(catalogueFile("en_US"));
  int differing = 0;
  // Each comparison adds 0 or 1. Of the 79 English entries 20 have a text equal to their id, which
  // leaves 59.
  for (const auto& e : english) differing += e.at("id") != e.at("translation");
  EXPECT_EQ(differing, 79 - 20);

  for (std::string_view locale : SUPPORTED_LOCALES) {
    if (locale == "en_US") continue;
    for (const auto& e : nlohmann::json::parse(catalogueFile(locale))) {
      EXPECT_EQ(e.at("id"), e.at("translation")) << locale;
    }
  }
}

TEST(CatalogueTest, RejectsMalformedFiles) {
  for (const char* json : {
           "",
           "{\"id\": \"a\", \"translation\": \"b\"}",
           "[{\"id\": \"a\", \"translation\": \"b\"}",
           "[\"a\"]",
           "[{\"translation\": \"b\"}]",
           "[{\"id\": \"a\"}]",
           "[{\"id\": 1, \"translation\": \"b\"}]",
           "[{\"id\": \"a\", \"translation\": {\"one\": \"b\", \"other\": \"c\"}}]",
           "[{\"id\": \"a\", \"translation\": \"b\"}, {\"id\": \"a\", \"translation\": \"c\"}]",
           "[{\"id\": \"a\", \"translation\": \"Hi {{.NAME\"}]",
           // A number too large for a double is refused, not thrown.
           "[{\"id\": \"a\", \"translation\": \"b\", \"n\": 1e999}]",
           "[-1e400]",
       }) {
    EXPECT_FALSE(ParseCatalogue(json).ok()) << json;
  }
  auto empty = ParseCatalogue("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

class TranslatorTest : public ::testing::Test {
 protected:
  static Translator load(std::string_view locale) {
    auto t = initWithLocale(locale);
    EXPECT_TRUE(t.ok()) << t.error().Message();
    // After a failed load the test goes on with an empty Translator, so nothing reads a value that
    // is not there. ASSERT_TRUE is no option above, as it needs a function returning void.
    return t.ok() ? std::move(t).value() : Translator();
  }
};

TEST_F(TranslatorTest, EnglishTextsAndPlaceholders) {
  const Translator t = load("en_US");
  EXPECT_EQ(t.Language(), "en_US");
  EXPECT_EQ(t("LoginError_COMMAND", {{"COMMAND", "nb login"}}),
            "Not logged in. Use 'nb login' to log in.");
  // Placeholder names are case-sensitive: "Command" does not fill {{.COMMAND}}, and the gap shows
  // as <no value> instead of failing.
  EXPECT_EQ(t("LoginError_COMMAND", {{"Command", "nb login"}}),
            "Not logged in. Use '<no value>' to log in.");
  EXPECT_EQ(t("IncorrectUsage"), "Incorrect Usage.\n");
  EXPECT_EQ(t("CouldNotGetAppsSpec_APPNAME_ERROR", {{"APPNAME", "a"}, {"ERROR", "e"}}),
            "There was an error getting 'a's' URI and OpenAPI URL. \ne");
  EXPECT_EQ(t("ListUsageText"),
            "\t SPACE - defines another space within the current organization\n"
            "\t\t\t\t\t\tin which to search for apps");
  EXPECT_EQ(t("EnvNotSet_ENV", {{"ENV", "OPENAPI_SPEC"}}),
            "No OpenAPI path set in environment variable `OPENAPI_SPEC`");
  EXPECT_EQ(t("FAILED"), "FAILED");
}

TEST_F(TranslatorTest, IdsWithoutEntryAreTheirOwnTemplate) {
  const Translator t = load("en_US");
  EXPECT_EQ(t("Not in the catalogue"), "Not in the catalogue");
  EXPECT_EQ(t("You must target an organization and a space. Use '{{.CMD}}'",
              {{"CMD", "nb target -o ORG -s SPACE"}}),
            "You must target an organization and a space. Use 'nb target -o ORG -s SPACE'");
  // A broken template yields the failure's message rather than the text.
  const std::string broken = t("Oops {{.CMD");
  EXPECT_NE(broken, "Oops {{.CMD");
  EXPECT_NE(broken.find("template"), std::string::npos) << broken;
  // An empty result gives the id back.
  EXPECT_EQ(t("{{.EMPTY}}", {{"EMPTY", ""}}), "{{.EMPTY}}");
  EXPECT_EQ(t("{{.OPENAPIENDPOINT}}", {{"OPENAPIENDPOINT", "https://x/openapi"}}),
            "https://x/openapi");
}

TEST_F(TranslatorTest, OtherLocalesShowIds) {
  const Translator t = load("de_DE");
  EXPECT_EQ(t.Language(), "de_DE");
  EXPECT_EQ(t("IncorrectUsage"), "IncorrectUsage");
  // The value goes unused, because the text here is the bare id, which has no placeholder. The
  // next id is itself a placeholder and is still filled.
  EXPECT_EQ(t("LoginError_COMMAND", {{"COMMAND", "nb login"}}), "LoginError_COMMAND");
  EXPECT_EQ(t("{{.OPENAPIENDPOINT}}", {{"OPENAPIENDPOINT", "u"}}), "u");
  EXPECT_EQ(t("Runtime Type"), "Runtime Type");
}

TEST_F(TranslatorTest, WithoutCatalogueIdsStandForThemselves) {
  const Translator t;
  EXPECT_EQ(t.Language(), "");
  EXPECT_EQ(t("IncorrectUsage"), "IncorrectUsage");
  EXPECT_EQ(t("Hi {{.N}}", {{"N", "you"}}), "Hi you");
}

}  // namespace
}  // namespace plugin::i18n
