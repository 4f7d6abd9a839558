#pragma once
// How deep JSON from outside may nest. Parsing, copying, comparing and
// printing a JSON value recurse once per level, so a text nested deeper than
// any real document would end the process on the stack; such texts are
// refused before anything is built from them.

#include <cstddef>
#include <string_view>

namespace sdk {

/// The deepest nesting of arrays and objects accepted from a peer's reply or
/// a configuration file.
inline constexpr std::size_t kMaxJSONNesting = 512;

/// Whether arrays and objects nest more than `limit` levels deep; brackets
/// inside strings do not count. Exact for valid JSON, which is all that
/// matters: anything else fails to parse anyway.
inline bool NestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace sdk
