#pragma once
// Reads JSON text into a value in time linear in the text. The library's own
// reader looks each key up among the members read so far, which costs the
// square of the member count for a value kept in its text's order: a reply
// of 130 000 members, well inside every bound, took half a minute.

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sdk {

/// Where the text may end: after the value and blanks only, or anywhere
/// after the first value (what follows it is not read).
enum class JSONEnd { Whole, FirstValue };

/// The text of each number that the library would write otherwise ("1E2",
/// "-0", more digits than a double holds), by its place in the document:
/// "/key/0/key", keys as they are.
using NumberTexts = std::map<std::string, std::string>;

/// Parses `text` into `out` as the library's parse does: the same values,
/// a key given twice keeps its first place and its last value, and the same
/// exceptions with the same messages. With `texts`, the numbers whose text
/// the library would not write back are collected there. Nothing is checked
/// against the bounds: the caller refuses a text first (`RefusedShape`).
template <class J>
void ParseJSON(std::string_view text, J& out, JSONEnd end = JSONEnd::Whole,
               NumberTexts* texts = nullptr);

extern template void ParseJSON(std::string_view, nlohmann::json&, JSONEnd, NumberTexts*);
extern template void ParseJSON(std::string_view, nlohmann::ordered_json&, JSONEnd, NumberTexts*);

}  // namespace sdk
