/*
 * Checks how the process-wide trace printer is installed, replaced and used by a UI's failure
 * banner. A recording printer turns each call into one entry of a vector owned by the test, so
 * both the order and the method called can be compared. Every test ends with InitTrace, which
 * drops any printer left installed.
 */
#include "sdk/trace/trace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace sdk::trace {
namespace {

class recordingPrinter : public PrinterCloser {
 public:
  explicit recordingPrinter(std::vector<std::string>* entries) : entries_(entries) {}
  void Print(std::string_view text) override { entries_->push_back("Print:" + std::string(text)); }
  void Printf(std::string_view text) override {
    entries_->push_back("Printf:" + std::string(text));
  }
  void Println(std::string_view text) override {
    entries_->push_back("Println:" + std::string(text));
  }
  Status Close() override {
    entries_->push_back("Close");
    return Error("ignored");
  }

 private:
  std::vector<std::string>* entries_;
};

class TraceTest : public ::testing::Test {
 protected:
  void TearDown() override { InitTrace(); }
};

TEST_F(TraceTest, NullLoggerIsInstalledAndIsNoCloser) {
  InitTrace();
  EXPECT_NE(dynamic_cast<NullLogger*>(&Logger()), nullptr);
  EXPECT_EQ(LoggerAsCloser(), nullptr);
  Logger().Print("discarded");  // must be harmless
}

TEST_F(TraceTest, FailedWritesTwoTraceEntries) {
  std::vector<std::string> entries;
  SetLogger(std::make_unique<recordingPrinter>(&entries));
  terminal::SetColorsEnabledForTesting(true);  // the trace gets the plain texts
  std::istringstream in;
  std::ostringstream out;
  terminal::NewUI(in, out)->Failed("disk 100% full");
  // This fixture's TearDown resets only the trace printer, so the colour switch is turned off
  // here.
  terminal::SetColorsEnabledForTesting(false);

  EXPECT_EQ(entries, (std::vector<std::string>{"Print:FAILED", "Printf:disk 100% full\n"}));
  ASSERT_NE(LoggerAsCloser(), nullptr);
  // A value in the status means an error: the recorder's Close notes the call and then returns
  // one.
  EXPECT_TRUE(LoggerAsCloser()->Close().has_value());
  EXPECT_EQ(entries.back(), "Close");
}

TEST_F(TraceTest, SetLoggerHandsBackThePreviousPrinter) {
  std::vector<std::string> entries;
  // The null logger is not owned, so replacing it gives back null; only printers installed through
  // SetLogger are returned.
  EXPECT_EQ(SetLogger(std::make_unique<recordingPrinter>(&entries)), nullptr);
  std::unique_ptr<Printer> previous = SetLogger(nullptr);
  ASSERT_NE(previous, nullptr);
  EXPECT_NE(dynamic_cast<NullLogger*>(&Logger()), nullptr);
  previous->Println("x");
  EXPECT_EQ(entries, (std::vector<std::string>{"Println:x"}));
}

}  // namespace
}  // namespace sdk::trace
