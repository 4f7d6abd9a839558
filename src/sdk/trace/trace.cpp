#include "sdk/trace/trace.h"

#include <utility>

namespace sdk::trace {

namespace {

// Constant-initialised, so Logger is usable whatever the order in which
// other files' statics run; InitTrace makes the start-up choice explicit.
constinit NullLogger nullLogger;
constinit Printer* current = &nullLogger;
// Owns a printer installed through SetLogger.
std::unique_ptr<Printer> owned;

}  // namespace

void InitTrace() {
  owned.reset();
  current = &nullLogger;
}

Printer& Logger() { return *current; }

std::unique_ptr<Printer> SetLogger(std::unique_ptr<Printer> printer) {
  std::unique_ptr<Printer> previous = std::move(owned);
  owned = std::move(printer);
  current = owned ? owned.get() : &nullLogger;
  return previous;
}

Closer* LoggerAsCloser() { return dynamic_cast<Closer*>(current); }

}  // namespace sdk::trace
