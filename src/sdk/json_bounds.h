#pragma once
// How much JSON from outside (a peer's reply, a configuration file) may
// build. Parsing, copying, comparing and printing a JSON value recurse once
// per level, so a text nested deeper than any real document would end the
// process on the stack; and a value costs some eighty bytes once built, so
// 32 MiB of "[]," would take gigabytes. Such texts are refused before
// anything is built from them.

#include <cstddef>
#include <string_view>

namespace sdk {

/// The deepest nesting of arrays and objects accepted.
inline constexpr std::size_t kMaxJSONNesting = 512;
/// The most values one reply may hold (keys counted as values).
inline constexpr std::size_t kMaxJSONValues = std::size_t{1} << 18;

/// What a text would build once parsed, found by one pass over its bytes;
/// brackets, commas and colons inside strings do not count. Exact for valid
/// JSON, which is all that matters: anything else fails to parse anyway.
struct JSONShape {
  bool tooDeep = false;  // nests deeper than the limit it was measured against
  // The values with keys counted as values too: the top one, one per "[" or
  // "{" (its first element), one per "," and ":". An empty array or object
  // counts one more than it holds.
  std::size_t values = 1;
};

/// The shape of `text`; the pass stops at the first level past `maxDepth`.
inline JSONShape ShapeOf(std::string_view text, std::size_t maxDepth) {
  JSONShape shape;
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
      ++shape.values;
      if (++depth > maxDepth) {
        shape.tooDeep = true;
        return shape;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',' || c == ':') {
      ++shape.values;
    }
  }
  return shape;
}

/// Whether arrays and objects nest more than `limit` levels deep.
inline bool NestsDeeperThan(std::string_view text, std::size_t limit) {
  return ShapeOf(text, limit).tooDeep;
}

}  // namespace sdk
