#pragma once
// Reading UTF-8 one sequence at a time, for table widths, peer text and JSON
// text alike.

#include <cstddef>
#include <string_view>

namespace sdk::terminal {

/// The UTF-8 sequence that starts at `at`: its bytes, and whether they make
/// a well-formed character. A broken sequence ends before the first byte
/// that cannot continue it (or at the end of the text); a byte that starts
/// no sequence is one broken byte. Overlong forms, surrogates and values
/// above U+10FFFF are broken.
struct UTF8Sequence {
  size_t length = 1;
  bool wellFormed = true;
};
UTF8Sequence ReadUTF8(std::string_view text, size_t at);

/// Length of the well-formed UTF-8 character at `at`, or 0 for an invalid
/// byte.
size_t UTF8Length(std::string_view text, size_t at);

}  // namespace sdk::terminal
