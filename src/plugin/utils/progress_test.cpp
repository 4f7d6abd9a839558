/*
 * Captures what the spinner functions write by swapping the buffer under the shared standard
 * output stream. SetUp installs the string buffer and TearDown restores the old one, so each test
 * compares the exact bytes written in between.
 */
#include "plugin/utils/progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/terminal/color.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/terminal/ui.h"

namespace plugin::utils {
namespace {

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = sdk::terminal::Stdout().rdbuf(captured.rdbuf()); }
  // The stream must get its buffer back before captured is destroyed with the fixture, or it would
  // point to freed memory.
  void TearDown() override {
    sdk::terminal::Stdout().rdbuf(saved_);
    sdk::terminal::SetColorsEnabledForTesting(false);
  }
  std::ostringstream captured;

 private:
  std::streambuf* saved_ = nullptr;
};

TEST_F(ProgressTest, StartWritesOneLineAndStopWritesNothing) {
  UISpinnerStart(" ");
  UISpinnerStop();
  UISpinnerStop();
  UISpinnerStart("Validating");
  EXPECT_EQ(captured.str(), " ...\nValidating...\n");
}

TEST_F(ProgressTest, ColouredLineNestsTheTextsOwnSequences) {
  sdk::terminal::SetColorsEnabledForTesting(true);
  UISpinnerStart("Using " + sdk::terminal::ColorizeBold("app", 34));
  // The inner reset also ends the outer colour, so the dots appear plain.
  EXPECT_EQ(captured.str(), "\x1b[1;38mUsing \x1b[1;34mapp\x1b[0m...\x1b[0m\n");
}

TEST_F(ProgressTest, KeepsItsPlaceAmongStandardUILines) {
  auto ui = sdk::terminal::NewStdUI();
  ui->Say("first");
  UISpinnerStart("Working");
  ui->Ok();
  EXPECT_EQ(captured.str(), "first\nWorking...\nOK\n");
}

}  // namespace
}  // namespace plugin::utils
