#pragma once
// Names that Windows cannot hold as they are, and names that look like them
// but are fine: one table for the tests of both systems, which refuse the
// first kind on Windows only.

#include <string>
#include <vector>

namespace sdk::platform::testing {

struct NameTrap {
  std::string step;
  bool refusedOnWindows;
};

inline const std::vector<NameTrap>& NameTraps() {
  static const std::vector<NameTrap> traps = {
      {"CON", true},
      {"con", true},
      {"Prn", true},
      {"aux", true},
      {"NUL", true},
      {"nul.txt", true},
      {"NUL.tar.gz", true},
      {"nul .txt", true},
      {"COM1", true},
      {"com9.log", true},
      {"LPT1", true},
      {"lpt9", true},
      {"COM\xC2\xB9", true},  // superscript one
      {"lpt\xC2\xB2.txt", true},
      {"LPT\xC2\xB3", true},
      {"CONIN$", true},
      {"conout$.x", true},
      {"name.", true},
      {"name ", true},
      {"...", true},
      {"a:b", true},
      {"file.txt:stream", true},
      {"a<b", true},
      {"a>b", true},
      {"say\"hi\"", true},
      {"pipe|d", true},
      {"what?", true},
      {"star*", true},
      {"tab\there", true},
      {std::string("bell\x07"), true},
      {std::string("x\x1f"), true},
      // Near misses: fine everywhere.
      {"CONSOLE", false},
      {"nul_", false},
      {"xnul", false},
      {"COM", false},
      {"COM0", true},
      {"COM10", false},
      {"LPT\xC2\xB4", false},  // an acute accent, not a digit
      {"com1x", false},
      {".hidden", false},
      {"a.b.c", false},
      {" leading space", false},
      {"caf\xC3\xA9", false},
      {"\xE6\x97\xA5\xE6\x9C\xAC", false},
      {"x\x7f", false},
  };
  return traps;
}

}  // namespace sdk::platform::testing
