#include "sdk/terminal/color.h"

#include <cstdlib>
#include <string>

#include "sdk/platform/console.h"

namespace sdk::terminal {

namespace {

// Set once by InitColorDecision before any command runs; read-only after.
constinit bool terminalSupportsColors = false;
constinit bool colorsEnabled = false;

constexpr unsigned kPlain = 0;
constexpr unsigned kBold = 1;

std::string colorize(std::string_view text, Color color, unsigned weight) {
  if (!colorsEnabled) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  out += "\033[";
  out += std::to_string(weight);
  out += ';';
  out += std::to_string(color);
  out += 'm';
  out += text;
  out += "\033[0m";
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Counts up to two digits starting at i.
size_t digitsAt(std::string_view s, size_t i) {
  size_t n = 0;
  while (n < 2 && i + n < s.size() && isDigit(s[i + n])) ++n;
  return n;
}

// Length of the colour sequence starting at i, or 0. The sequence is
// ESC "[" then optionally 1-2 digits with an optional ";" and 1-2 digits, then
// one of "m", "|", "K". Taking digits greedily is exact: a shorter choice
// would leave a digit or ";" where the final character must stand.
size_t sequenceAt(std::string_view s, size_t i) {
  if (s[i] != '\033' || i + 1 >= s.size() || s[i + 1] != '[') return 0;
  size_t p = i + 2;
  if (size_t n = digitsAt(s, p); n > 0) {
    p += n;
    if (p < s.size() && s[p] == ';') {
      if (size_t m = digitsAt(s, p + 1); m > 0) p += 1 + m;
    }
  }
  if (p < s.size() && (s[p] == 'm' || s[p] == '|' || s[p] == 'K')) return p + 1 - i;
  return 0;
}

}  // namespace

void InitColorDecision() {
  terminalSupportsColors = platform::PrepareColorOutput();
  const char* env = std::getenv("NIMBRA_COLOR");
  std::string_view value = env ? env : "";
  colorsEnabled = value != "false" && (value == "true" || terminalSupportsColors);
}

void SetColorsEnabledForTesting(bool on) { colorsEnabled = on; }

bool ColorsEnabled() { return colorsEnabled; }

bool TerminalSupportsColors() { return terminalSupportsColors; }

std::string Colorize(std::string_view text, Color color) { return colorize(text, color, kPlain); }
std::string ColorizeBold(std::string_view text, Color color) {
  return colorize(text, color, kBold);
}
std::string HeaderColor(std::string_view text) { return colorize(text, 38, kBold); }
std::string CommandColor(std::string_view text) { return colorize(text, 33, kBold); }
std::string FailureColor(std::string_view text) { return colorize(text, 31, kBold); }
std::string SuccessColor(std::string_view text) { return colorize(text, 32, kBold); }
std::string PromptColor(std::string_view text) { return colorize(text, 36, kBold); }
std::string TableContentHeaderColor(std::string_view text) { return colorize(text, 36, kBold); }
std::string WarningColor(std::string_view text) { return colorize(text, 35, kBold); }

std::string Decolorize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t next = text.find('\033', i);
    if (next == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, next - i);
    if (size_t len = sequenceAt(text, next); len > 0) {
      i = next + len;
    } else {
      out += '\033';
      i = next + 1;
    }
  }
  return out;
}

}  // namespace sdk::terminal
