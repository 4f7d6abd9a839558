#pragma once
// Names as a file system that ignores case and Unicode normalisation takes
// them (macOS's APFS and HFS+ by default): two names with the same folded
// form name one file there. Pure text, the same on every system.

#include <string>
#include <string_view>

namespace sdk::platform {

/// `name` (UTF-8) decomposed canonically (NFD), in capitals as Windows
/// compares names (each letter's simple uppercase), with its combining marks
/// in canonical order. Bytes that are not UTF-8 are kept as they are.
std::string FoldedName(std::string_view name);

}  // namespace sdk::platform
