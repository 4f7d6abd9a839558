#pragma once
// The SDK that the emulated generator hands out: a ZIP archive with a folder
// named after the SDK, a README, a manifest for the platform and one source
// file per operation of the document.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace emulator {

/// "ios_swift", "server_swift", "android", "go" and "js".
bool IsKnownPlatform(const std::string& platform);

/// Entry names of the archive, in archive order (for tests and the README).
std::vector<std::string> SdkEntryNames(const std::string& name, const std::string& platform,
                                       const nlohmann::ordered_json& document);

/// The ZIP bytes. The platform must be known.
std::string BuildSdkArchive(const std::string& name, const std::string& platform,
                            const nlohmann::ordered_json& document);

}  // namespace emulator
