#include "plugin/i18n/detector.h"

#include <cstdlib>

namespace plugin::i18n::detection {

// The environment rather than setlocale(): the answer must not depend on
// which locales happen to be installed.
std::string OsLocaleDetector::DetectLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    // The first set variable decides, as it does for the C library: LC_ALL=C
    // means the C locale even when LANG names a language.
    if (locale == "C" || locale == "POSIX") return "";
    return locale;
  }
  return "";
}

std::string OsLocaleDetector::DetectLanguage() {
  const std::string locale = DetectLocale();
  return locale.substr(0, locale.find_first_of("_-"));
}

}  // namespace plugin::i18n::detection
