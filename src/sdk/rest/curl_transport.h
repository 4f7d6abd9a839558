#pragma once
// The libcurl transport. Only the I/O module calls this; everything else uses
// sdk::rest::DefaultTransport().

#include "sdk/rest/transport.h"

namespace sdk::rest {

/// The process-wide libcurl transport; libcurl is initialised on first call.
Transport& CurlTransport();

}  // namespace sdk::rest
