/*
 * Pins down the exact text a table writes, blanks included. The tests add rows, print to a string
 * stream and compare the result byte for byte. The expected strings follow one rule: a cell is
 * filled up to its column's width and followed by three blanks, while the last column gets only
 * the three blanks. Widths count visible columns, so colour sequences add nothing. The colour
 * switch outlives a test, so the fixture turns it off again afterwards.
 */
#include "sdk/terminal/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace sdk::terminal {
namespace {

class TableTest : public ::testing::Test {
 protected:
  void TearDown() override { SetColorsEnabledForTesting(false); }
  std::ostringstream out;
};

// A well-formed character counts two when its encoding has three bytes and one otherwise; in a
// broken sequence every byte counts one. The coloured case gives 2 for the tick, 1 for the blank
// and 5 for the word, 8 in all.
TEST_F(TableTest, VisibleWidthCountsThreeByteCharactersTwice) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {"app1", 4},
      {"", 0},
      {"日本", 4},  // CJK, three bytes each
      {"✓", 2},     // U+2713, three bytes
      {"😀", 1},     // four bytes
      {"é", 1},     // two bytes
      {"\x1b[1;32m✓ ready\x1b[0m", 8},
      {"\xff", 1},          // invalid byte
      {"\xe2\x9c", 2},      // a three-byte character cut short
      {"\xed\xa0\x80", 3},  // an encoded surrogate is not a character
      {"\xe0\x80\x80", 3},  // overlong
      {"\x1b[100m", 6},     // not a colour sequence: ESC counts too
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleWidth(c.text), c.want) << c.text;
}

TEST_F(TableTest, ColumnsFollowTheWidestCellAndTheLastIsNotPadded) {
  auto table = NewPrintableTable(out, {"Name", "State"});
  table->Add({"app1", "STARTED"});
  table->Print();
  EXPECT_EQ(out.str(), "Name   State   \napp1   STARTED   \n");

  // The first column is five wide here, so a one-letter cell is followed by 4 + 3 = 7 blanks.
  std::ostringstream narrow;
  auto ab = NewPrintableTable(narrow, {"A", "B"});
  ab->Add({"xxxxx", "1"});
  ab->Add({"y", "2"});
  ab->Print();
  EXPECT_EQ(narrow.str(),
            "A       B   \n"
            "xxxxx   1   \n"
            "y       2   \n");
}

TEST_F(TableTest, WideCharactersTakeTwoColumnsAndEmojiOne) {
  auto table = NewPrintableTable(out, {"Name", "Ready", "Note"});
  table->Add({"日本語", "✓", "x"});
  table->Add({"😀", "no", "y"});
  table->Print();
  EXPECT_EQ(out.str(),
            "Name     Ready   Note   \n"
            "日本語   ✓      x   \n"
            "😀        no      y   \n");
}

TEST_F(TableTest, ColouredCellsAlignLikePlainOnes) {
  auto fill = [](Table& table) {
    table.Add({"app1", ColorizeBold("started", 32), "✓"});
    table.Add({"a-longer-name", Colorize("stopped", 31), "x"});
  };
  std::ostringstream plain;
  auto plainTable = NewPrintableTable(plain, {"Name", "State", "Ready"});
  fill(*plainTable);
  plainTable->Print();

  // The plain output is compared without stripping, so colours must stay off until that table has
  // been filled and printed.
  SetColorsEnabledForTesting(true);
  auto table = NewPrintableTable(out, {"Name", "State", "Ready"});
  fill(*table);
  table->Print();

  EXPECT_EQ(Decolorize(out.str()), plain.str());
  std::istringstream lines(out.str());
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header,
            "\x1b[1;38mName\x1b[0m            \x1b[1;38mState\x1b[0m     "
            "\x1b[1;38mReady\x1b[0m   ");
  EXPECT_EQ(first, "\x1b[1;36mapp1\x1b[0m            \x1b[1;32mstarted\x1b[0m   ✓   ");
}

TEST_F(TableTest, HeaderIsPrintedOnceAndAnEmptyPrintWritesNothing) {
  auto table = NewPrintableTable(out, {"Name", "State"});
  table->Print();
  EXPECT_EQ(out.str(), "Name   State   \n");
  table->Print();
  EXPECT_EQ(out.str(), "Name   State   \n");
  table->Add({});  // no cells, no row
  table->Print();
  EXPECT_EQ(out.str(), "Name   State   \n");
}

// The first column is as wide as its longest line, 3, and not the 5 bytes of the whole cell. A
// cell with fewer lines than its row is blank below, yet the first column still emits its colour
// codes there.
TEST_F(TableTest, MultiLineCellsSpreadOverPhysicalRows) {
  SetColorsEnabledForTesting(true);
  auto table = NewPrintableTable(out, {"N", "State"});
  table->Add({"a\nbbb", "x"});
  table->Add({"c", "y\nz"});
  table->Print();
  const std::string c0 = "\x1b[1;36m", reset = "\x1b[0m";
  EXPECT_EQ(out.str(), "\x1b[1;38mN\x1b[0m     \x1b[1;38mState\x1b[0m   \n" + c0 + "a" + reset +
                           "     x   \n" + c0 + "bbb" + reset + "      \n" + c0 + "c" + reset +
                           "     y   \n" + c0 + reset + "      z   \n");
}

// Lines already written stay put: with width 4 the second column starts at offset 7, and after the
// six-character cell it starts at 9.
TEST_F(TableTest, WidthsPersistAndOnlyGrowBetweenPrints) {
  auto table = NewPrintableTable(out, {"A", "B"});
  table->Add({"wide", "1"});
  table->Print();
  table->Add({"n", "2"});
  table->Print();
  table->Add({"wider!", "3"});
  table->Print();
  EXPECT_EQ(out.str(),
            "A      B   \n"
            "wide   1   \n"
            "n      2   \n"
            "wider!   3   \n");
}

// A row stops after its last given cell, without blanks for the missing columns.
TEST_F(TableTest, ShortRowsEndEarlyAndExtraCellsAreDropped) {
  auto table = NewPrintableTable(out, {"A", "B", "C"});
  table->Add({"x"});
  table->Add({"1", "2", "3", "4"});
  table->Print();
  EXPECT_EQ(out.str(),
            "A   B   C   \n"
            "x   \n"
            "1   2   3   \n");
}

TEST_F(TableTest, UITableWritesToTheUIOutput) {
  std::istringstream in;
  auto ui = NewUI(in, out);
  auto table = ui->Table({"Name"});
  table->Add({"only"});
  table->Print();
  EXPECT_EQ(out.str(), "Name   \nonly   \n");
}

}  // namespace
}  // namespace sdk::terminal
