/*
 * Gets the process's transport from the module that `io::Load` returns.
 */
#include "sdk/rest/transport.h"

#include "sdk/io/module.h"

namespace sdk::rest {

Transport& DefaultTransport() { return io::Load().transport(); }

}  // namespace sdk::rest
