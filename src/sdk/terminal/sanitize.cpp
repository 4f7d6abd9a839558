#include "sdk/terminal/sanitize.h"

#include "sdk/terminal/utf8.h"

namespace sdk::terminal {

namespace {

// "^" and the character 64 above the control: ESC (0x1B) is "^[", DEL "^?".
void appendCaret(std::string& out, unsigned char control) {
  out += '^';
  out += static_cast<char>(control ^ 0x40);
}

bool isC1(unsigned int value) { return value >= 0x80 && value <= 0x9F; }

std::string sanitize(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = UTF8Length(text, i);
    if (keepLines && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // A CRLF pair is one line break: a CR that only moves to the start of
      // a line the LF then leaves overwrites nothing.
      out += '\n';
      i += 2;
    } else if (length == 1) {
      const bool kept = keepLines && (byte == '\n' || byte == '\t');
      if ((byte < 0x20 && !kept) || byte == 0x7F) {
        appendCaret(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
    } else if (length == 2 && byte == 0xC2 && isC1(static_cast<unsigned char>(text[i + 1]))) {
      out += "M-";
      appendCaret(out, static_cast<unsigned char>(text[i + 1]) - 0x80);
      i += 2;
    } else if (length == 0 && isC1(byte)) {
      // A lone byte 0x80..0x9F: an eight-bit terminal reads it as C1 (0x9B
      // starts a control sequence like ESC [ does).
      out += "M-";
      appendCaret(out, byte - 0x80);
      ++i;
    } else {
      const size_t take = length == 0 ? 1 : length;
      out.append(text.substr(i, take));
      i += take;
    }
  }
  return out;
}

}  // namespace

std::string Sanitize(std::string_view text) { return sanitize(text, true); }

std::string SanitizeLine(std::string_view text) { return sanitize(text, false); }

}  // namespace sdk::terminal
