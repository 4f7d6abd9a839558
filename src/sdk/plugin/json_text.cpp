#include "sdk/plugin/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "sdk/terminal/utf8.h"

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

constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

std::size_t PlainJSONRunEnd(std::string_view s, std::size_t from) {
  // Eight bytes at a time while none of them needs a look of its own. Each
  // test sets a byte's high bit where that byte is a quote, a backslash, a
  // control character or past ASCII (the usual has-zero-byte tricks); a word
  // with any of them is left to the byte loop, which finds the first.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    const std::uint64_t hits = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                               ((w - kOnes * 0x20) & ~w) | w;
    if ((hits & kHighs) != 0) break;
  }
  while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Most of a text needs no escape and goes in as one piece.
    const size_t plain = PlainJSONRunEnd(s, i);
    out.append(s.substr(i, plain - i));
    i = plain;
    if (i == s.size()) break;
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
