#pragma once
// The SDK that the emulated generator hands out: a ZIP archive with a folder
// named after the SDK, a README, a manifest for the platform and one source
// file per operation of the document.

#include <cstdint>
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

/// Largest filler WriteSdkArchive adds (the archive stays plain ZIP).
constexpr std::uint64_t kMaxSdkFillerBytes = std::uint64_t{3} << 30;

/// Writes the archive of BuildSdkArchive into the file `path`, followed by
/// about `fillerBytes` more bytes of archive: generated source files
/// (deflated, three quarters of the filler) and incompressible data files
/// (stored), as real SDKs carry. The same input gives the same bytes; the
/// archive is streamed to the file, never held in memory. The platform must
/// be known. Throws std::runtime_error.
void WriteSdkArchive(const std::string& path, const std::string& name, const std::string& platform,
                     const nlohmann::ordered_json& document, std::uint64_t fillerBytes);

}  // namespace emulator
