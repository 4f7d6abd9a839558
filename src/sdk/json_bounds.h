#pragma once
// How much JSON from outside (a peer's reply, a configuration file) may
// build. Parsing, copying, comparing and printing a JSON value recurse once
// per level, so a text nested deeper than any real document would end the
// process on the stack; a value costs some eighty bytes once built, so
// 32 MiB of "[]," would take gigabytes; and the parser holds one value's
// text two or three times over while it reads it (and a number's again in
// its error), so one 30 MiB number costs ten times a real reply. Such texts
// are refused before anything is built from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

/// The deepest nesting of arrays and objects accepted.
inline constexpr std::size_t kMaxJSONNesting = 512;
/// The most values one reply may hold (keys counted as values).
inline constexpr std::size_t kMaxJSONValues = std::size_t{1} << 18;
/// The longest number (or other bare word) accepted: a double needs fewer
/// than 800 digits, and a real reply's longest number has twenty.
inline constexpr std::size_t kMaxJSONNumberBytes = 4096;
/// The longest string or key of a reply, as sent (escapes included): a
/// token, a message or an app's setting is far shorter.
inline constexpr std::size_t kMaxJSONStringBytes = std::size_t{1} << 20;

/// What one source of JSON may hold.
struct JSONLimits {
  std::size_t nesting = kMaxJSONNesting;
  std::size_t values = kMaxJSONValues;
  std::size_t number = kMaxJSONNumberBytes;
  std::size_t string = kMaxJSONStringBytes;
};

/// A peer's reply, and what is read from one (a token's claims).
inline constexpr JSONLimits kReplyJSON{};
/// A configuration file: its byte bound keeps the count and the strings in
/// check, and files other tools wrote must go on reading as before.
inline constexpr JSONLimits kFileJSON{kMaxJSONNesting, SIZE_MAX, kMaxJSONNumberBytes, SIZE_MAX};

/// What a text would build once parsed, found by one pass over its bytes;
/// brackets, commas and colons inside strings do not count. Exact for valid
/// JSON, which is all that matters: anything else fails to parse anyway.
struct JSONShape {
  bool tooDeep = false;  // nests deeper than the limit it was measured against
  // The values with keys counted as values too: the top one, one per "[" or
  // "{" (its first element), one per "," and ":". An empty array or object
  // counts one more than it holds.
  std::size_t values = 1;
  // The longest string or key between its quotes, and the longest number
  // (with whatever follows it up to the next structure or blank).
  std::size_t longestString = 0;
  std::size_t longestNumber = 0;
};

/// The shape of `text`; the pass stops at the first level past `maxDepth`.
inline JSONShape ShapeOf(std::string_view text, std::size_t maxDepth) {
  JSONShape shape;
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  std::size_t run = 0;  // bytes of the current string or bare word
  const auto endBare = [&] {
    if (run > shape.longestNumber) shape.longestNumber = run;
    run = 0;
  };
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        if (run > shape.longestString) shape.longestString = run;
        run = 0;
        continue;
      }
      ++run;
      continue;
    }
    switch (c) {
      case '"':
        endBare();
        inString = true;
        break;
      case '[':
      case '{':
        endBare();
        ++shape.values;
        if (++depth > maxDepth) {
          shape.tooDeep = true;
          return shape;
        }
        break;
      case ']':
      case '}':
        endBare();
        if (depth > 0) --depth;
        break;
      case ',':
      case ':':
        endBare();
        ++shape.values;
        break;
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        endBare();
        break;
      default:
        // Only a number is read into a buffer whole: any other word fails
        // at its first wrong letter.
        if (run > 0 || c == '-' || (c >= '0' && c <= '9')) ++run;
    }
  }
  if (inString) {
    if (run > shape.longestString) shape.longestString = run;
  } else {
    endBare();
  }
  return shape;
}

/// Whether arrays and objects nest more than `limit` levels deep.
inline bool NestsDeeperThan(std::string_view text, std::size_t limit) {
  return ShapeOf(text, limit).tooDeep;
}

/// Why `text` is refused before it is parsed ("nested deeper than 512
/// levels"), or nothing when it is within `limits`.
inline std::optional<std::string> RefusedShape(std::string_view text, const JSONLimits& limits) {
  const JSONShape shape = ShapeOf(text, limits.nesting);
  if (shape.tooDeep) return "nested deeper than " + std::to_string(limits.nesting) + " levels";
  if (shape.values > limits.values) {
    return "more than " + std::to_string(limits.values) + " values";
  }
  // A text that does not start as JSON fails at its first byte, whatever
  // it holds further on, and keeps that failure's wording.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  const char c = text[first];
  if (c != '{' && c != '[' && c != '"' && c != '-' && (c < '0' || c > '9')) return std::nullopt;
  if (shape.longestNumber > limits.number) {
    return "a number longer than " + std::to_string(limits.number) + " bytes";
  }
  if (shape.longestString > limits.string) {
    return "a string longer than " + std::to_string(limits.string) + " bytes";
  }
  return std::nullopt;
}

}  // namespace sdk
