#pragma once
// Unpacking the downloaded SDK archive (generate --unzip).

#include <string>

#include "sdk/error.h"

namespace plugin::utils {

/// Unpacks the ZIP archive `zipFilename` into `destPath`, overwriting files of
/// the same names and removing nothing. An archive that is damaged or hostile
/// (an entry that leaves the target, a link, a directory with data) writes
/// nothing; otherwise it stops at the first failure. A file entry whose name
/// is 150 bytes or more fails with the translated "name is too long" message,
/// other failures with a diagnostic.
sdk::Status Unzip(const std::string& zipFilename, const std::string& destPath);

}  // namespace plugin::utils
