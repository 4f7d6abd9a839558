// The I/O module's table of entry points.
#include "sdk/io/module.h"

#include "plugin/utils/yaml_check.h"
#include "plugin/utils/zip_archive.h"
#include "sdk/rest/curl_transport.h"

namespace {

// Filled by position, so the order must match Module's declaration; Load() compares version and
// size with its own before it returns the table.
const sdk::io::Module kModule{
    sdk::io::kModuleVersion,          sizeof(sdk::io::Module),        &sdk::rest::CurlTransport,
    &plugin::utils::YamlIsWellFormed, &plugin::utils::ExtractArchive,
};

}  // namespace

extern "C" const sdk::io::Module* vantle_io_module() { return &kModule; }
