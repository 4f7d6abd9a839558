/*
 * Turns the outcome of ExtractArchive into a status: nullopt on success, otherwise an error that
 * names the entry where one is known.
 */
#include "plugin/utils/unzip.h"

#include "plugin/i18n/i18n.h"
#include "plugin/utils/zip_archive.h"

namespace plugin::utils {

sdk::Status Unzip(const std::string& zipFilename, const std::string& destPath) {
  const ExtractResult result = ExtractArchive(zipFilename, destPath);
  switch (result.kind) {
    case ExtractResult::Kind::Ok:
      return std::nullopt;
    case ExtractResult::Kind::NameTooLong:
      return sdk::Error(i18n::T("FileNameTooLong_FILE", {{"FILE", result.entry}}));
    default:
      // Without an entry the detail stands alone, not behind a bare colon.
      if (result.entry.empty()) return sdk::Error(result.detail);
      return sdk::Error(result.entry + ": " + result.detail);
  }
}

}  // namespace plugin::utils
