/*
 * Tests the choice of locale without touching the real host configuration or environment.
 * LocaleReader supplies the configured locale and FixedDetector the system's answers; Init
 * receives both and returns a Translator whose language shows which catalogue was chosen. Further
 * tests look up a text in a loaded catalogue and call the matching helpers directly.
 */
#include "plugin/i18n/locale.h"

#include <gtest/gtest.h>

#include "sdk/configuration/core_config.h"

namespace plugin::i18n {
namespace {

// A configuration that knows only its locale.
class LocaleReader : public sdk::configuration::Reader {
 public:
  // An empty locale stands for a host with nothing configured, which sends Init straight to the
  // detector.
  explicit LocaleReader(std::string locale) : locale_(std::move(locale)) {}

  std::string Locale() override { return locale_; }

  // Init asks the reader for nothing but Locale, so the empty, zero and false answers from here on
  // cannot affect the choice.
  sdk::models::Account Account() override { return {}; }
  std::string APIEndpoint() override { return ""; }
  std::string APIVersion() override { return ""; }
  std::string AuthenticationEndpoint() override { return ""; }
  std::string CLIInfoEndpoint() override { return ""; }
  bool CheckCLIVersionDisabled() override { return false; }
  std::string ColorEnabled() override { return ""; }
  std::string DopplerEndpoint() override { return ""; }
  int HTTPTimeout() override { return 0; }
  bool HasAPIEndpoint() override { return false; }
  bool HasAccount() override { return false; }
  bool HasOrganization() override { return false; }
  bool HasSpace() override { return false; }
  std::string IAMRefreshToken() override { return ""; }
  std::string IAMToken() override { return ""; }
  bool IsLoggedIn() override { return false; }
  bool IsSSLDisabled() override { return false; }
  std::string LoggregatorEndpoint() override { return ""; }
  std::string MinCFCLIVersion() override { return ""; }
  std::string MinRecommendedCFCLIVersion() override { return ""; }
  sdk::models::OrganizationFields OrganizationFields() override { return {}; }
  std::optional<sdk::models::PluginRepo> PluginRepo(const std::string&) override {
    return std::nullopt;
  }
  std::vector<sdk::models::PluginRepo> PluginRepos() override { return {}; }
  std::string Region() override { return ""; }
  std::string RoutingAPIEndpoint() override { return ""; }
  std::string SSHOAuthClient() override { return ""; }
  sdk::models::SpaceFields SpaceFields() override { return {}; }
  std::string Trace() override { return ""; }
  std::string UAAEndpoint() override { return ""; }
  std::string UAARefreshToken() override { return ""; }
  std::string UAAToken() override { return ""; }
  bool UsageStatsDisabled() override { return false; }
  std::string UserEmail() override { return ""; }
  std::string UserGUID() override { return ""; }
  std::string Username() override { return ""; }

 private:
  std::string locale_;
};

// Returns the language and the locale independently, so a case can give one without the other,
// such as language "PT" with an empty locale. OsLocaleDetector could not do that, as it cuts the
// language from the locale.
class FixedDetector : public detection::Detector {
 public:
  FixedDetector(std::string language, std::string locale)
      : language_(std::move(language)), locale_(std::move(locale)) {}
  std::string DetectLanguage() override { return language_; }
  std::string DetectLocale() override { return locale_; }

 private:
  std::string language_;
  std::string locale_;
};

TEST(LocaleChoiceTest, ConfigurationThenSystemThenEnglish) {
  struct Case {
    std::string configured, language, locale, want;
  };
  // Init tries the configured name, then the detected locale, then the detected language, then
  // en_US. For "en-GB", en_gb matches no carried locale, so "en" decides and gives en_US. For
  // "zh-TW", zh_tw maps to zh_Hant before the language is looked at. For "ja-JP", ja_jp has no
  // match and "ja" finds ja_JA. With "de" configured there is no de.all.json, so the system's
  // it_IT is used; a configured name is never widened to a similar one.
  const Case cases[] = {
      {"fr_FR", "ja", "ja-JP", "fr_FR"},  // the host's choice wins
      {"zh_Hant", "", "", "zh_Hant"},
      {"", "en", "en-GB", "en_US"},
      {"", "de", "de-DE", "de_DE"},
      {"", "en", "en_us", "en_US"},
      {"", "zh", "zh-TW", "zh_Hant"},
      {"", "zh", "zh-HK", "zh_Hant"},
      {"", "zh", "zh-SG", "zh_Hans"},
      {"", "zh", "zh-CN", "zh_Hans"},
      {"", "zh", "zh-Hant-TW", "zh_Hans"},  // no entry for zh_hant-tw; language zh decides
      {"", "ja", "ja-JP", "ja_JA"},
      {"", "ko", "ko_KR", "ko_KR"},
      {"", "nl", "nl-NL", "en_US"},
      {"", "", "", "en_US"},
      {"", "PT", "", "pt_BR"},
      {"", "fil", "fil-PH", "en_US"},  // only two-letter languages are looked up
      // A configured locale without a catalogue is passed over, as if unset.
      {"nl_NL", "fr", "fr-FR", "fr_FR"},
      {"ja_JP", "ja", "ja-JP", "ja_JA"},
      {"en-US", "", "", "en_US"},
      {"de", "it", "it_IT", "it_IT"},
      {"fr_fr", "es", "es-ES", "es_ES"},  // taken as written: no such file
      {"../en_US", "", "", "en_US"},
  };
  for (const Case& c : cases) {
    LocaleReader reader(c.configured);
    FixedDetector detector(c.language, c.locale);
    const Translator t = Init(reader, detector);
    // The translator takes its language from the file name up to the first dot, so
    // zh_Hant.all.json reports "zh_Hant" and the comparison identifies the file that was loaded.
    EXPECT_EQ(t.Language(), c.want) << "configured '" << c.configured << "', system '" << c.locale
                                    << "' / '" << c.language << "'";
  }
}

// The table above compares languages only. A missing entry would give back "NoApps" itself, so the
// full sentence shows that the catalogue's contents were read too.
TEST(LocaleChoiceTest, LoadedCatalogueTranslates) {
  LocaleReader reader("");
  FixedDetector detector("en", "en-GB");
  const Translator t = Init(reader, detector);
  EXPECT_EQ(t("NoApps"), "There are no apps in this space");
}

TEST(LocaleChoiceTest, Helpers) {
  // Only the first "-" is replaced; the second stays, which is why this tag matches no carried
  // locale below.
  EXPECT_EQ(normailizeLocale("zh-Hant-TW"), "zh_hant-tw");
  EXPECT_EQ(normailizeLocale("EN_us"), "en_us");
  EXPECT_EQ(supportedLocale("en-US"), "en_US");
  // Both sides are lower-cased for the comparison, but the result has the spelling of
  // SUPPORTED_LOCALES, which the catalogue file name needs.
  EXPECT_EQ(supportedLocale("ZH-hans"), "zh_Hans");
  EXPECT_EQ(supportedLocale("zh_TW"), "zh_Hant");
  // The Chinese regions are compared as whole texts, so zh_hant-tw does not count as zh_tw. Empty
  // tells Init to try the language next.
  EXPECT_EQ(supportedLocale("zh-Hant-TW"), "");
  EXPECT_EQ(supportedLocale(""), "");
  // The first entry in list order wins, and zh_Hans stands before zh_Hant; reordering
  // SUPPORTED_LOCALES would change this answer.
  EXPECT_EQ(defaultLocaleForLang("ZH"), "zh_Hans");
  EXPECT_EQ(defaultLocaleForLang("ja"), "ja_JA");
  // A language must have exactly two letters, so a single letter is not treated as a prefix of
  // "ja_JA".
  EXPECT_EQ(defaultLocaleForLang("j"), "");
  EXPECT_EQ(defaultLocaleForLang(""), "");
}

}  // namespace
}  // namespace plugin::i18n
