#pragma once
// The files compiled into the executable, each as a gzip stream. The table
// itself is generated at build time from the source tree (see
// cmake/catalogues.cmake).

#include <span>
#include <string_view>

namespace plugin::resources {

struct EmbeddedFile {
  std::string_view path;  ///< "/"-separated, e.g. "plugin/i18n/resources/en_US.all.json"
  std::span<const unsigned char> gzip;  ///< the file's gzip stream
};

/// Every embedded file; constant data, usable at any time.
std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace plugin::resources
