#pragma once
// The command-ending exception. The entry's recovery step turns it into the
// exit code: an exit code it carries is the code itself, with nothing printed;
// otherwise a text that is a decimal integer is the code, and any other text
// is printed and the process exits with 1.

#include <optional>
#include <string>
#include <utility>

namespace sdk::plugin {

struct Panic {
  std::string value;
  std::optional<int> exitCode;  // set by RaiseExit; `value` is then empty
};

/// Ends the running command. An empty text means "already reported, exit 1".
[[noreturn]] inline void RaisePanic(std::string value) {
  throw Panic{std::move(value), std::nullopt};
}

/// Ends the running command with exit code `code`, writing nothing more.
[[noreturn]] inline void RaiseExit(int code) { throw Panic{"", code}; }

}  // namespace sdk::plugin
