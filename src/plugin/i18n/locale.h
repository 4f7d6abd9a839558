#pragma once
// Choosing the locale and loading its catalogue.

#include <array>
#include <string>
#include <string_view>

#include "plugin/i18n/detector.h"
#include "plugin/i18n/translator.h"
#include "sdk/error.h"

namespace sdk::configuration {
class Reader;
}

namespace plugin::i18n {

/// The locales that have a catalogue, in the order the choice walks them.
inline constexpr std::array<std::string_view, 10> SUPPORTED_LOCALES = {
    "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant"};

/// The first "-" becomes "_", then all is lower-cased: zh-Hant-TW gives zh_hant-tw.
std::string normailizeLocale(std::string_view s);

/// The carried locale that s names (en-US and en_us give en_US; the Chinese
/// regions CN and SG map to zh_Hans, HK and TW to zh_Hant), or empty.
std::string supportedLocale(std::string_view s);

/// The first carried locale of a two-letter language (de gives de_DE), or empty.
std::string defaultLocaleForLang(std::string_view lang);

/// Loads the catalogue of locale from the embedded resources.
sdk::Result<Translator> initWithLocale(std::string_view locale);

/// The translation for this user: the locale configured for the host if its
/// catalogue loads, otherwise the one the operating system suggests, otherwise
/// en_US.
Translator Init(sdk::configuration::Reader& reader, detection::Detector& detector);

/// Fixes the T of the whole process.
void SetT(Translator translator);

}  // namespace plugin::i18n
