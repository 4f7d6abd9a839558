#include "plugin/i18n/locale.h"

#include <filesystem>

#include "plugin/resources/resources.h"
#include "sdk/configuration/core_config.h"

namespace plugin::i18n {
namespace {

// ASCII only, whatever the C library's locale says.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The catalogue directory, joined with this platform's separator; the
// resource store accepts either separator.
std::string resourcePath(std::string_view fileName) {
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  return std::string("plugin") + sep + "i18n" + sep + "resources" + sep + std::string(fileName);
}

sdk::Result<Translator> loadFromAsset(const std::string& fileName) {
  auto bytes = resources::Asset(resourcePath(fileName));
  if (!bytes) return bytes.error();
  auto catalogue = ParseCatalogue(*bytes);
  if (!catalogue) return catalogue.error();
  // The file name, not the contents, says which language this is.
  return Translator(fileName.substr(0, fileName.find('.')), std::move(catalogue).value());
}

}  // namespace

std::string normailizeLocale(std::string_view s) {
  std::string out(s);
  if (auto dash = out.find('-'); dash != std::string::npos) out[dash] = '_';
  return lower(out);
}

std::string supportedLocale(std::string_view s) {
  const std::string n = normailizeLocale(s);
  for (std::string_view locale : SUPPORTED_LOCALES) {
    if (lower(locale) == n) return std::string(locale);
  }
  if (n == "zh_cn" || n == "zh_sg") return "zh_Hans";
  if (n == "zh_hk" || n == "zh_tw") return "zh_Hant";
  return "";
}

std::string defaultLocaleForLang(std::string_view lang) {
  const std::string l = lower(lang);
  if (l.size() != 2) return "";
  for (std::string_view locale : SUPPORTED_LOCALES) {
    if (locale.substr(0, 2) == l) return std::string(locale);
  }
  return "";
}

sdk::Result<Translator> initWithLocale(std::string_view locale) {
  return loadFromAsset(std::string(locale) + ".all.json");
}

Translator Init(sdk::configuration::Reader& reader, detection::Detector& detector) {
  // A configured locale is taken as written. When it has no catalogue (a
  // typo, or a locale we do not carry) the user is better served by the
  // system's language than by a program that cannot start.
  if (const std::string configured = reader.Locale(); !configured.empty()) {
    if (auto t = initWithLocale(configured)) return std::move(t).value();
  }

  std::string locale = supportedLocale(detector.DetectLocale());
  if (locale.empty()) locale = defaultLocaleForLang(detector.DetectLanguage());
  if (locale.empty()) locale = "en_US";

  if (auto t = initWithLocale(locale)) return std::move(t).value();
  // Only a broken build gets here; ids still read better than no output.
  return Translator();
}

}  // namespace plugin::i18n
