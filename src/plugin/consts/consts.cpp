/*
 * Defines the table of display names, which stays empty until InitConsts assigns it; a repeated
 * call replaces the contents with the same five entries.
 */
#include "plugin/consts/consts.h"

namespace plugin::consts {

std::map<std::string, std::string, std::less<>> ToFriendlyPlatform;

void InitConsts() {
  ToFriendlyPlatform = {{"js", "Javascript"},
                        {"ios_swift", "iOS Swift"},
                        {"server_swift", "Swift Server"},
                        {"android", "Android"},
                        {"go", "Go"}};
}

}  // namespace plugin::consts
