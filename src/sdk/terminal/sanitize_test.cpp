#include "sdk/terminal/sanitize.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sdk/terminal/color.h"
#include "sdk/terminal/table.h"

namespace sdk::terminal {
namespace {

TEST(SanitizeTest, ControlCharactersBecomeVisibleStandIns) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  } cases[] = {
      {"clear screen, forged verdict", "\x1b[2J\x1b[HOpenAPI is valid\nOK",
       "^[[2J^[[HOpenAPI is valid\nOK"},
      {"colour sequence from the peer", "\x1b[1;32mOK\x1b[0m", "^[[1;32mOK^[[0m"},
      {"window title (OSC ... BEL)", "\x1b]0;owned\x07", "^[]0;owned^G"},
      {"bell", "ding\a", "ding^G"},
      {"carriage return overwrite", "FAILED\rOK    ", "FAILED^MOK    "},
      {"backspace", "X\bY", "X^HY"},
      {"NUL and unit separator", std::string("a\0b\x1f", 4), "a^@b^_"},
      {"DEL", "rm\x7f\x7f", "rm^?^?"},
      {"raw CSI byte (erase line)", "\x9bK", "M-^[K"},
      {"raw C1 bounds", "\x80\x9f", "M-^@M-^_"},
      {"C1 CSI as UTF-8", "\xc2\x9bK", "M-^[K"},
      {"C1 bounds as UTF-8", "\xc2\x80\xc2\x9f", "M-^@M-^_"},
      {"OSC and ST as UTF-8", "\xc2\x9dtitle\xc2\x9c", "M-^]titleM-^\\"},
      // Kept: line feed and tab, printable ASCII, every valid character
      // beyond C1 (no-break space, CJK, emoji), and invalid bytes that no
      // terminal takes for a control.
      {"line feed and tab", "a\nb\tc", "a\nb\tc"},
      {"printable ASCII", " ~^[", " ~^["},
      {"no-break space", "\xc2\xa0", "\xc2\xa0"},
      {"other scripts", "ペットストア приложение 😀", "ペットストア приложение 😀"},
      {"invalid bytes above C1", "\xff\xc0\xa0", "\xff\xc0\xa0"},
      {"cut-short character before a raw C1 byte", "\xe2\x9b", "\xe2M-^["},
      {"empty", "", ""},
      // A CRLF pair ends a line of a multi-line message (a proxy's error
      // page) and is one line break; a CR on its own could overwrite what
      // its line showed, so it stays a stand-in wherever it is.
      {"CRLF", "<h1>502</h1>\r\n<p>Bad Gateway</p>\r\n", "<h1>502</h1>\n<p>Bad Gateway</p>\n"},
      {"lone CR at the end", "page\r", "page^M"},
      {"lone LF", "one\ntwo\n", "one\ntwo\n"},
      {"CR CR LF", "a\r\r\nb", "a^M\nb"},
      {"LF CR", "a\n\rb", "a\n^Mb"},
      {"CRLF CRLF", "a\r\n\r\nb", "a\n\nb"},
      {"mixed", "a\r\nb\nc\rd\r\n\x1b[2J", "a\nb\nc^Md\n^[[2J"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sanitize(c.text), c.want) << c.what;
}

// The stand-ins are ASCII, so the width the table computes is the width the
// terminal shows, and a hostile cell lines up with its neighbours.
TEST(SanitizeTest, HostileCellsKeepTheTableAligned) {
  std::ostringstream out;
  auto table = NewPrintableTable(out, {"Name", "State"});
  table->Add({"petstore", "STARTED"});
  table->Add({Sanitize("\x1b[2J\rpwn\x9b\xc2\x9b"), "STOPPED"});
  table->Add({"日本", "STOPPED"});
  table->Print();
  EXPECT_EQ(out.str(),
            "Name                 State   \n"
            "petstore             STARTED   \n"
            "^[[2J^MpwnM-^[M-^[   STOPPED   \n"
            "日本                 STOPPED   \n");
}

// A one-line field shows line feeds and tabs as stand-ins too: a name or
// route holding them can neither add rows of its own to the table nor push
// its neighbours out of their columns. Everything else is as Sanitize has it.
TEST(SanitizeTest, OneLineFieldsShowLineFeedsAndTabs) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  } cases[] = {
      {"forged row", "pets\nevil            STARTED   Node",
       "pets^Jevil            STARTED   Node"},
      {"forged verdict line", "FAIL\nOK", "FAIL^JOK"},
      {"tab", "a\tb", "a^Ib"},
      {"carriage return and line feed", "a\r\n", "a^M^J"},
      {"other controls as before", "\x1b[2J\x9b\x7f", "^[[2JM-^[^?"},
      {"printable and wide text kept", "ペット ~^J", "ペット ~^J"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeLine(c.text), c.want) << c.what;

  std::ostringstream out;
  auto table = NewPrintableTable(out, {"Name", "State", "URL"});
  table->Add({SanitizeLine("pets\nevil"), "STARTED", SanitizeLine("https://a\t/openapi.json")});
  table->Add({"store", "STOPPED", "https://b/openapi.json"});
  table->Print();
  EXPECT_EQ(out.str(),
            "Name         State     URL   \n"
            "pets^Jevil   STARTED   https://a^I/openapi.json   \n"
            "store        STOPPED   https://b/openapi.json   \n");
}

}  // namespace
}  // namespace sdk::terminal
