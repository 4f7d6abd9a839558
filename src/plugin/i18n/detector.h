#pragma once
// What the operating system says about the user's language.

#include <string>

namespace plugin::i18n::detection {

class Detector {
 public:
  virtual ~Detector() = default;
  /// A short language code such as "de", or empty when unknown.
  virtual std::string DetectLanguage() = 0;
  /// A locale tag such as "de-DE" or "de_DE", or empty when unknown.
  virtual std::string DetectLocale() = 0;
};

/// Reads the POSIX locale variables: the first non-empty of LC_ALL,
/// LC_MESSAGES and LANG is the locale in effect, without its ".codeset" and
/// "@modifier". "C" and "POSIX" name no language and give an empty result.
class OsLocaleDetector : public Detector {
 public:
  std::string DetectLanguage() override;
  std::string DetectLocale() override;
};

}  // namespace plugin::i18n::detection
