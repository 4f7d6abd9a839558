#pragma once
// JSON text written directly, for the one document the program prints at
// every start (the metadata), where building a JSON tree to print it cost a
// third of the start.

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk::plugin {

/// The end of the run of bytes from `from` on that a JSON string carries as
/// they are: printable ASCII other than the quote and the backslash. Gives
/// the index of the first other byte, or s.size().
std::size_t PlainJSONRunEnd(std::string_view s, std::size_t from);

/// Appends `s` to `out` as a JSON string, as a JSON library prints it
/// compactly with UTF-8 kept: quotes, backslashes and control characters
/// escaped (\b \f \n \r \t, others as \u00xx), and each ill-formed UTF-8
/// sequence replaced by U+FFFD. A byte that cannot continue a sequence is
/// read again as the start of the next one.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace sdk::plugin
