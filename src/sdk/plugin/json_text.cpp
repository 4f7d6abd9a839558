#include "sdk/plugin/json_text.h"

namespace sdk::plugin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void appendASCII(std::string& out, unsigned char b) {
  switch (b) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default:
      if (b < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out.append("\\u00");
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      } else {
        out += static_cast<char>(b);
      }
  }
}

// The length of the sequence a lead byte starts; 0 where none can start.
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `b` may stand at `position` (1, 2 or 3) of a sequence led by `lead`.
bool continues(unsigned char lead, size_t position, unsigned char b) {
  unsigned char low = 0x80, high = 0xBF;
  if (position == 1) {
    if (lead == 0xE0) low = 0xA0;   // an overlong three-byte form
    if (lead == 0xED) high = 0x9F;  // a surrogate
    if (lead == 0xF0) low = 0x90;   // an overlong four-byte form
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  }
  return b >= low && b <= high;
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      appendASCII(out, lead);
      ++i;
      continue;
    }
    const size_t length = sequenceLength(lead);
    if (length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    size_t k = 1;
    while (k < length && i + k < s.size() &&
           continues(lead, k, static_cast<unsigned char>(s[i + k]))) {
      ++k;
    }
    if (k == length) {
      out.append(s.substr(i, length));
    } else {
      out.append(kReplacement);  // cut short, by the end or by a byte read again next
    }
    i += k;
  }
  out += '"';
}

}  // namespace sdk::plugin
