/*
 * Decodes no values, only measures one sequence and checks it against the byte ranges UTF-8
 * allows; the index must lie inside the text.
 */
#include "sdk/terminal/utf8.h"

namespace sdk::terminal {

UTF8Sequence ReadUTF8(std::string_view s, size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {1, true};
  size_t length = 0;
  // C0 and C1 could only begin overlong forms, so they start nothing.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0) return {1, false};
  size_t k = 1;
  for (; k < length && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;   // an overlong three-byte form
      if (lead == 0xED) high = 0x9F;  // a surrogate
      if (lead == 0xF0) low = 0x90;   // an overlong four-byte form
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    }
    if (b < low || b > high) break;
  }
  // E2 9C at the end of the text stops with k at 2 of 3 and gives {2, false}.
  return {k, k == length};
}

size_t UTF8Length(std::string_view s, size_t i) {
  const UTF8Sequence sequence = ReadUTF8(s, i);
  return sequence.wellFormed ? sequence.length : 0;
}

}  // namespace sdk::terminal
