/*
 * Checks the exact text a UI writes for banners, plain lines and messages with per-cent signs,
 * with colours off and on. The tests use a UI over string streams, except the last, which
 * redirects standard output's buffer for a moment.
 */
#include "sdk/terminal/ui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sdk/terminal/color.h"
#include "sdk/terminal/std_streams.h"

namespace sdk::terminal {
namespace {

class UITest : public ::testing::Test {
 protected:
  void TearDown() override { SetColorsEnabledForTesting(false); }
  std::istringstream in;
  std::ostringstream out;
  // Declared after the streams, since members are initialised in this order and the UI is given
  // references to both.
  std::unique_ptr<UI> ui = NewUI(in, out);
};

TEST_F(UITest, BannersWithColourOff) {
  ui->Ok();
  ui->Warn("careful");
  ui->Failed("No platform flag provided");
  EXPECT_EQ(out.str(), "OK\ncareful\nFAILED\nNo platform flag provided\n\n");
}

TEST_F(UITest, BannersWithColourOn) {
  SetColorsEnabledForTesting(true);
  ui->Ok();
  EXPECT_EQ(out.str(), "\x1b[1;32mOK\x1b[0m\n");
  out.str("");
  ui->Warn("careful");
  EXPECT_EQ(out.str(), "\x1b[1;35mcareful\x1b[0m\n");
  out.str("");
  ui->Failed("bad\nworse");
  EXPECT_EQ(out.str(), "\x1b[1;31mFAILED\x1b[0m\nbad\nworse\n\n");
}

TEST_F(UITest, TextsAreWrittenVerbatim) {
  ui->Say("100% done %s %d %%");
  ui->Say("");
  ui->Failed("50%v");
  EXPECT_EQ(out.str(), "100% done %s %d %%\n\nFAILED\n50%v\n\n");
  EXPECT_EQ(&ui->Writer(), &out);
}

TEST_F(UITest, StdUIWritesToStandardOutput) {
  std::ostringstream captured;
  std::streambuf* saved = Stdout().rdbuf(captured.rdbuf());
  auto stdUI = NewStdUI();
  stdUI->Say("hello");
  std::ostream& writer = stdUI->Writer();
  // Put back before the captured stream is destroyed, or standard output would keep a dangling
  // buffer.
  Stdout().rdbuf(saved);
  EXPECT_EQ(captured.str(), "hello\n");
  EXPECT_EQ(&writer, &Stdout());
}

}  // namespace
}  // namespace sdk::terminal
