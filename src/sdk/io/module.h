#pragma once
// The I/O module: everything that needs the big C libraries (libcurl,
// libzip, yaml-cpp) lives in vantle-io.so, which the program loads on first
// use so that the metadata query and the help start without them. The module
// hands out one table of entry points; the program reaches it through
// sdk::io::Load(), never through the libraries' own headers.

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk::rest {
class Transport;
}
namespace plugin::utils {
struct ExtractResult;  // plugin/utils/zip_archive.h
}

namespace sdk::io {

/// Bumped whenever the table's layout changes, so a stale module beside a
/// newer program is refused instead of misread.
inline constexpr int kModuleVersion = 1;

struct Module {
  int version;
  std::size_t size;  // sizeof(Module) as the module was built
  /// The process's HTTP transport, made on first call (libcurl).
  rest::Transport& (*transport)();
  /// Whether a text is well-formed YAML (yaml-cpp); see plugin/utils/yaml_check.h.
  bool (*yamlIsWellFormed)(std::string_view text);
  /// Unpacks a ZIP archive (libzip); see plugin/utils/zip_archive.h.
  plugin::utils::ExtractResult (*extractArchive)(const std::string& zipFilename,
                                                 const std::string& destPath);
};

/// The table; loads vantle-io.so beside the running executable on first use
/// unless the module is linked in. A missing or stale module ends the process
/// with a message on standard error.
const Module& Load();

}  // namespace sdk::io

/// The module's single export.
extern "C" const sdk::io::Module* vantle_io_module();
