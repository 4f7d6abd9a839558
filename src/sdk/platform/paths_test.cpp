/*
 * Checks the lexical path functions against tables of literal inputs and exact expected spellings.
 * The path functions run while a table is being built, and the finished table goes to one helper
 * that compares its rows. The style is an argument of each call, so the Windows rows run on POSIX
 * builds too, and no file system is touched. A change that yields an equivalent path written
 * differently fails here.
 */
#include "sdk/platform/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace sdk::platform {
namespace {

constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWindows = PathStyle::Windows;

// A row holds results, not inputs, so `what` has to say which case it is.
struct Case {
  const char* what;
  std::string got, want;
};

// EXPECT rather than ASSERT, so that one wrong row does not hide those after it. A failure is
// reported at the line in this loop, and `what` leads back to the row.
void expectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Joining is two steps, gluing and then cleaning. "C:/Users/ops/" ends in a separator, so
// "/.nimbra" loses its own and the glued "C:/Users/ops/.nimbra" then gets its backslashes from the
// cleaning. In the share row with "..", the volume "\\host\share" is set aside first, so ".."
// meets a root and is dropped.
TEST(PathStyles, Join) {
  expectAll({
      // POSIX: one separator between elements, whatever they end or start with.
      {"posix home", JoinPath(kPosix, {"/home/dev", ".nimbra", "config.json"}),
       "/home/dev/.nimbra/config.json"},
      {"posix backslash is a name", JoinPath(kPosix, {"a\\b", "c"}), "a\\b/c"},
      {"posix drive is a name", JoinPath(kPosix, {"C:", ".nimbra"}), "C:/.nimbra"},
      {"posix empty", JoinPath(kPosix, {"", ""}), ""},
      // Windows: the locations the program derives from its variables.
      {"windows NIMBRA_HOME", JoinPath(kWindows, {"D:\\cfg", ".nimbra"}), "D:\\cfg\\.nimbra"},
      {"windows session file", JoinPath(kWindows, {"D:\\cfg\\.nimbra", ".cf", "config.json"}),
       "D:\\cfg\\.nimbra\\.cf\\config.json"},
      {"windows profile", JoinPath(kWindows, {"C:\\Users\\dev", ".nimbra", "config.json"}),
       "C:\\Users\\dev\\.nimbra\\config.json"},
      {"windows slashes become backslashes", JoinPath(kWindows, {"C:/Users/ops/", "/.nimbra"}),
       "C:\\Users\\ops\\.nimbra"},
      // A bare drive keeps the element drive-relative; a rooted one stays rooted.
      {"windows drive-relative", JoinPath(kWindows, {"C:", ".nimbra"}), "C:.nimbra"},
      {"windows drive then root", JoinPath(kWindows, {"C:", "\\x"}), "C:\\x"},
      // Elements never make a share prefix that none of them held.
      {"windows no share from parts", JoinPath(kWindows, {"a\\", "\\\\b"}), "a\\b"},
      {"windows share from its parts", JoinPath(kWindows, {"\\\\", "host", "share", "f"}),
       "\\\\host\\share\\f"},
      {"windows share kept", JoinPath(kWindows, {"\\\\host\\share", "..", "x"}),
       "\\\\host\\share\\x"},
      {"windows empty", JoinPath(kWindows, {"", ""}), ""},
      {"windows empty elements skipped", JoinPath(kWindows, {"", "a", "", "b"}), "a\\b"},
  });
}

// In "C:\a\..\..\b" the volume "C:" leaves "\a\..\..\b": the first ".." removes "a", the second
// finds nothing under the root and is dropped, which gives "C:\b". Without a root, as in "C:..\a",
// the ".." has to stay.
TEST(PathStyles, Clean) {
  expectAll({
      {"posix dots and repeats", CleanPath(kPosix, "a//b/./c/.."), "a/b"},
      {"posix .. stops at the root", CleanPath(kPosix, "/../x"), "/x"},
      {"posix relative climbs", CleanPath(kPosix, "../a/../.."), "../.."},
      {"posix empty", CleanPath(kPosix, ""), "."},
      {"posix backslashes untouched", CleanPath(kPosix, "a\\..\\b"), "a\\..\\b"},
      {"windows empty", CleanPath(kWindows, ""), "."},
      {"windows mixed separators", CleanPath(kWindows, "a/b\\\\c/./d\\.."), "a\\b\\c"},
      {"windows bare drive", CleanPath(kWindows, "C:"), "C:."},
      {"windows drive root", CleanPath(kWindows, "C:/"), "C:\\"},
      {"windows .. stops at the drive root", CleanPath(kWindows, "C:\\a\\..\\..\\b"), "C:\\b"},
      {"windows drive-relative climbs", CleanPath(kWindows, "C:..\\a"), "C:..\\a"},
      {"windows drive-relative to nothing", CleanPath(kWindows, "C:a\\.."), "C:."},
      {"windows .. stops at the root", CleanPath(kWindows, "\\..\\a"), "\\a"},
      {"windows relative climbs", CleanPath(kWindows, "..\\..\\a"), "..\\..\\a"},
      {"windows share alone", CleanPath(kWindows, "//host/share"), "\\\\host\\share"},
      {"windows .. stops at the share", CleanPath(kWindows, "\\\\host\\share\\a\\..\\..\\b"),
       "\\\\host\\share\\b"},
      {"windows share root", CleanPath(kWindows, "\\\\host\\share\\"), "\\\\host\\share\\"},
      // A name with a colon must not turn into a drive once the elements before it go.
      {"windows colon name stays a name", CleanPath(kWindows, "a\\..\\c:"), ".\\c:"},
  });
}

// The styles differ on purpose: POSIX only cuts at the last "/", so "a/b/" gives "a/b", while
// Windows keeps the text through the last separator and cleans it, so "C:\a" becomes "C:" plus
// "\". A share alone leaves nothing to clean and is returned without a trailing separator.
TEST(PathStyles, ParentDirectory) {
  expectAll({
      {"posix nested", ParentDirectory(kPosix, "/a/b"), "/a"},
      {"posix top", ParentDirectory(kPosix, "/a"), "/"},
      {"posix bare name", ParentDirectory(kPosix, "a"), "."},
      {"posix trailing slash", ParentDirectory(kPosix, "a/b/"), "a/b"},
      {"windows session file", ParentDirectory(kWindows, "D:\\cfg\\.nimbra\\.cf\\config.json"),
       "D:\\cfg\\.nimbra\\.cf"},
      {"windows slashes", ParentDirectory(kWindows, "D:/cfg/config.json"), "D:\\cfg"},
      {"windows top of a drive", ParentDirectory(kWindows, "C:\\a"), "C:\\"},
      {"windows drive-relative", ParentDirectory(kWindows, "C:a"), "C:."},
      {"windows bare name", ParentDirectory(kWindows, "a"), "."},
      {"windows in a share", ParentDirectory(kWindows, "\\\\host\\share\\f"), "\\\\host\\share\\"},
      {"windows share alone", ParentDirectory(kWindows, "\\\\host\\share"), "\\\\host\\share"},
  });
}

}  // namespace
}  // namespace sdk::platform
