#pragma once
// Unpacking the downloaded SDK archive (generate --unzip).

#include <string>

#include "sdk/error.h"

namespace plugin::utils {

/// Unpacks the ZIP archive `zipFilename` into `destPath`, overwriting files of
/// the same names and removing nothing. Stops at the first failure; a file
/// entry whose name is 150 bytes or more fails with the translated
/// "name is too long" message, other failures with a diagnostic.
sdk::Status Unzip(const std::string& zipFilename, const std::string& destPath);

}  // namespace plugin::utils
