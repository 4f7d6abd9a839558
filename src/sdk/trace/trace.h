#pragma once
// The process-wide sink for diagnostic lines. This program installs the null
// printer at start-up, so trace entries are discarded.

#include <memory>
#include <string_view>

#include "sdk/error.h"

namespace sdk::trace {

/// A sink for trace entries. Callers format their values first; each call is
/// one entry.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void Print(std::string_view text) = 0;
  /// The already formatted text of a printf-style entry.
  virtual void Printf(std::string_view formatted) = 0;
  /// The values joined by blanks; the sink adds the line break.
  virtual void Println(std::string_view text) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Status Close() = 0;
};

class PrinterCloser : public Printer, public Closer {};

/// Discards every entry. Not a Closer.
class NullLogger final : public Printer {
 public:
  void Print(std::string_view) override {}
  void Printf(std::string_view) override {}
  void Println(std::string_view) override {}
};

/// Installs the NullLogger as Logger; called once at the top of main.
void InitTrace();
/// The process-wide printer. Before InitTrace it is the NullLogger as well.
Printer& Logger();
/// Replaces Logger (tests, or a build with a real trace destination). The
/// previous printer is returned so a test can put it back.
std::unique_ptr<Printer> SetLogger(std::unique_ptr<Printer> printer);
/// Logger as a Closer, or null when it does not support closing.
Closer* LoggerAsCloser();

}  // namespace sdk::trace
