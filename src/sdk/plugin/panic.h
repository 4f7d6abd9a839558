#pragma once
// The command-ending exception. The entry's recovery step turns its text into
// the exit code: a decimal integer is the code itself, anything else is printed
// and the process exits with 1.

#include <string>
#include <utility>

namespace sdk::plugin {

struct Panic {
  std::string value;
};

/// Ends the running command. An empty text means "already reported, exit 1".
[[noreturn]] inline void RaisePanic(std::string value) { throw Panic{std::move(value)}; }

}  // namespace sdk::plugin
