#pragma once
// Test support for code that writes to standard output directly (progress
// lines, tables) rather than through a UI given to it.

#include <sstream>
#include <string>

#include "sdk/terminal/std_streams.h"

namespace sdk::testing {

/// Everything written to the standard output stream while it lives.
class CapturedStdout {
 public:
  CapturedStdout() : old_(terminal::Stdout().rdbuf(buffer_.rdbuf())) {}
  ~CapturedStdout() { terminal::Stdout().rdbuf(old_); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

}  // namespace sdk::testing
