/*
 * Runs the detector against real process variables, one table row at a time. Each row sets up a
 * LocaleEnvironment, asks for the locale and the language, and restores the variables before the
 * next row. The tests thus change state shared by the whole process, though only for the length of
 * a row.
 */
#include "plugin/i18n/detector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sdk/platform/environment.h"

namespace plugin::i18n::detection {
namespace {

// Sets the three locale variables for one case and puts the old values back.
class LocaleEnvironment {
 public:
  // Takes over all three variables, even those a case leaves null; otherwise an LC_ALL from the
  // surrounding shell would win over the LANG under test.
  LocaleEnvironment(const char* all, const char* messages, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      // Keeps unset apart from empty, so that the destructor can restore either.
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    set(0, all);
    set(1, messages);
    set(2, lang);
  }
  ~LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // Null removes the variable, whereas "" leaves it present but empty.
  static void set(int i, const char* value) {
    sdk::platform::SetProcessVariable(kNames[i],
                                          value ? std::optional<std::string>(value) : std::nullopt);
  }
  // The index ties a name to its slot in saved_ and to the constructor's argument order, so the
  // three must change together.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(OsLocaleDetectorTest, ReadsTheLocaleVariables) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    std::string locale, language;
  };
  // The codeset is cut before the comparison with "C", so "C.UTF-8" also gives an empty locale.
  // The language ends at the first "_" or "-": "zh-Hant-TW" keeps its whole locale but gives "zh".
  const Case cases[] = {
      {nullptr, nullptr, "fr_FR.UTF-8", "fr_FR", "fr"},
      {"de_DE.UTF-8", nullptr, "fr_FR.UTF-8", "de_DE", "de"},  // LC_ALL beats LANG
      {nullptr, "ja_JP", "fr_FR", "ja_JP", "ja"},
      {"", "", "pt_BR", "pt_BR", "pt"},  // empty counts as unset
      {nullptr, nullptr, "sr_RS@latin", "sr_RS", "sr"},
      {nullptr, nullptr, "zh-Hant-TW", "zh-Hant-TW", "zh"},
      {nullptr, nullptr, "de", "de", "de"},
      {nullptr, nullptr, "C", "", ""},
      {nullptr, nullptr, "POSIX", "", ""},
      {nullptr, nullptr, "C.UTF-8", "", ""},
      {"C", nullptr, "fr_FR.UTF-8", "", ""},  // the C locale is in effect
      {nullptr, nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    LocaleEnvironment env(c.all, c.messages, c.lang);
    OsLocaleDetector detector;
    EXPECT_EQ(detector.DetectLocale(), c.locale) << (c.lang ? c.lang : "-");
    EXPECT_EQ(detector.DetectLanguage(), c.language) << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace plugin::i18n::detection
