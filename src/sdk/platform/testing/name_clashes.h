#pragma once
// Pairs of entry paths that name one file where names ignore case (Windows),
// or case and Unicode normalisation (macOS), and two files where they do not
// (Linux).

#include <string>
#include <string_view>
#include <vector>

namespace sdk::platform::testing {

struct PathPair {
  std::vector<std::string_view> first;
  std::vector<std::string_view> second;
  bool oneFileOnWindows;
  bool oneFileOnMac;
};

inline const std::vector<PathPair>& PathPairs() {
  static const std::vector<PathPair> pairs = {
      {{"a", "readme"}, {"a", "README"}, true, true},
      {{"A", "x"}, {"a", "x"}, true, true},
      {{"docs"}, {"DOCS"}, true, true},  // a file and a directory
      {{"Api.java"}, {"api.java"}, true, true},
      {{"caf\xC3\xA9"}, {"CAF\xC3\x89"}, true, true},            // é and É
      {{"\xCE\xA3\xCE\xB9"}, {"\xCF\x83\xCE\xB9"}, true, true},  // Σι and σι
      {{"a", "b"}, {"a", "b"}, false, false},                    // the same spelling again
      {{"a", "b"}, {"a", "c"}, false, false},
      {{"a", "x"}, {"A", "y"}, false, false},  // one folder, two files
      {{"stra\xC3\x9F"
        "e"},
       {"STRASSE"},
       false,
       false},  // ß is no SS in names
      // Composed and decomposed: é and e + U+0301, in a folder too.
      {{"caf\xC3\xA9"}, {"cafe\xCC\x81"}, false, true},
      {{"r\xC3\xA9", "x"}, {"RE\xCC\x81", "x"}, false, true},
      // Two marks in either order: ậ written both ways.
      {{"a\xCC\xA3\xCC\x82"}, {"a\xCC\x82\xCC\xA3"}, false, true},
      // A Hangul syllable and its letters.
      {{"\xED\x95\x9C"}, {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"}, false, true},
      // Compatibility forms stay apart: the ligature ﬁ is not "fi".
      {{"\xEF\xAC\x81"}, {"fi"}, false, false},
  };
  return pairs;
}

}  // namespace sdk::platform::testing
