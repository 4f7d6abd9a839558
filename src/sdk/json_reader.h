#pragma once
// Reads JSON text into a value in time linear in the text. The library's own
// reader looks each key up among the members read so far, which costs the
// square of the member count for a value kept in its text's order: a reply
// of 130 000 members, well inside every bound, took half a minute.

#include <string_view>

#include <nlohmann/json.hpp>

namespace sdk {

/// Where the text may end: after the value and blanks only, or anywhere
/// after the first value (what follows it is not read).
enum class JSONEnd { Whole, FirstValue };

/// Parses `text` into `out` as the library's parse does: the same values,
/// a key given twice keeps its first place and its last value, and the same
/// exceptions with the same messages. Nothing is checked against the bounds:
/// the caller refuses a text first (`RefusedShape`).
template <class J>
void ParseJSON(std::string_view text, J& out, JSONEnd end = JSONEnd::Whole);

extern template void ParseJSON(std::string_view, nlohmann::json&, JSONEnd);
extern template void ParseJSON(std::string_view, nlohmann::ordered_json&, JSONEnd);

}  // namespace sdk
