#pragma once
// Display names of the platform keys.

#include <map>
#include <string>

namespace plugin::consts {

/// Platform key ("ios_swift", ...) to the name shown to the user ("iOS Swift", ...).
extern std::map<std::string, std::string, std::less<>> ToFriendlyPlatform;

/// Fills ToFriendlyPlatform; called once at start-up.
void InitConsts();

}  // namespace plugin::consts
