#include "sdk/platform/environment.h"

#include <cstdlib>

namespace sdk::platform {

// _putenv_s keeps the C library's copy, which getenv reads, and the
// process's own in step; an empty value removes the variable.
void SetProcessVariable(const std::string& name, const std::optional<std::string>& value) {
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace sdk::platform
