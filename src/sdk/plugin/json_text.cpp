#include "sdk/plugin/json_text.h"

#include "sdk/terminal/table.h"

namespace sdk::plugin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void appendASCII(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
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
    const sdk::terminal::UTF8Sequence sequence = sdk::terminal::ReadUTF8(s, i);
    if (sequence.wellFormed) {
      out.append(s.substr(i, sequence.length));
    } else {
      out.append(kReplacement);  // the byte that broke it, if any, is read again next
    }
    i += sequence.length;
  }
  out += '"';
}

}  // namespace sdk::plugin
