#pragma once
// Test support for code that writes to standard output directly (progress
// lines, tables) rather than through a UI given to it.

#include <iostream>
#include <sstream>
#include <string>

namespace sdk::testing {

/// Everything written to std::cout while it lives.
class CapturedStdout {
 public:
  CapturedStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CapturedStdout() { std::cout.rdbuf(old_); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

}  // namespace sdk::testing
