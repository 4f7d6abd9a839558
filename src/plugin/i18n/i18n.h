#pragma once
// The process-wide translation function, fixed at start-up.

#include <map>
#include <string>
#include <string_view>

namespace sdk::configuration {
class Reader;
}

namespace plugin::i18n {

/// Named placeholder values: {{.NAME}} is replaced by values["NAME"].
using Values = std::map<std::string, std::string>;

std::string T(std::string_view id);
std::string T(std::string_view id, const Values& values);

/// Chooses the locale (host configuration, then the operating system, then
/// en_US), loads its catalogue and fixes T for the rest of the process.
void InitT();

/// Fixes T to the catalogue of locale (en_US, de_DE, ...) instead of choosing
/// one; false, and T unchanged, when there is no such catalogue. For tests
/// that compare texts: until InitT or this runs, T gives the ids back.
bool InitWithLocaleForTesting(std::string_view locale);

}  // namespace plugin::i18n
