#pragma once
// Read access to the files embedded in the executable.

#include <span>
#include <string>
#include <string_view>

#include "plugin/resources/embedded.h"
#include "sdk/error.h"

namespace plugin::resources {

/// The uncompressed contents of the embedded file at path. Backslashes in path
/// count as "/", so a path joined with either separator finds the same file.
/// The data is decompressed on every call.
sdk::Result<std::string> Asset(std::string_view path);

/// Asset over another table, so the failure paths can be exercised with
/// damaged data.
sdk::Result<std::string> AssetFrom(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace plugin::resources
