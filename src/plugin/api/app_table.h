#pragma once
// The cells of the app overview table. Internal to the api package; the
// Cloud Foundry client builds the table from them (app_table.cpp).

#include <string>

namespace plugin::api {

/// The runtime label for an app: `buildpack` is examined when it is set,
/// otherwise `detectedBuildpack`.
std::string getRuntime(const std::string& detectedBuildpack, const std::string& buildpack);

/// The app's state in the catalogue's words and its colour.
std::string getColorizedState(const std::string& state);

/// The validity mark: a green check or a magenta "X".
std::string getCharacter(bool isValid);

/// The name as the table shows it: whole below 30 bytes, otherwise cut to 26
/// bytes followed by "...".
std::string shortenedAppName(const std::string& name);

}  // namespace plugin::api
