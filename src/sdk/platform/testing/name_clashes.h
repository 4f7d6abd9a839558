#pragma once
// Pairs of entry paths that name one file where names ignore case (Windows)
// and two files where they do not (POSIX).

#include <string>
#include <string_view>
#include <vector>

namespace sdk::platform::testing {

struct PathPair {
  std::vector<std::string_view> first;
  std::vector<std::string_view> second;
  bool oneFileOnWindows;
};

inline const std::vector<PathPair>& PathPairs() {
  static const std::vector<PathPair> pairs = {
      {{"a", "readme"}, {"a", "README"}, true},
      {{"A", "x"}, {"a", "x"}, true},
      {{"docs"}, {"DOCS"}, true},                          // a file and a directory
      {{"caf\xC3\xA9"}, {"CAF\xC3\x89"}, true},            // é and É
      {{"\xCE\xA3\xCE\xB9"}, {"\xCF\x83\xCE\xB9"}, true},  // Σι and σι
      {{"a", "b"}, {"a", "b"}, false},                     // the same spelling again
      {{"a", "b"}, {"a", "c"}, false},
      {{"a", "x"}, {"A", "y"}, false},  // one folder, two files
      {{"stra\xC3\x9F"
        "e"},
       {"STRASSE"},
       false},  // ß is no SS in names
  };
  return pairs;
}

}  // namespace sdk::platform::testing
