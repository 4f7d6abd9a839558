#pragma once
// Everything a command shows the user goes through a UI. Texts handed to it
// are written verbatim: a per-cent sign is never a format directive.

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/terminal/table.h"

namespace sdk::terminal {

class UI {
 public:
  virtual ~UI() = default;

  virtual std::string Ask(std::string_view message) = 0;
  virtual std::string AskForPassword(std::string_view message) = 0;
  virtual bool Confirm(std::string_view message) = 0;
  virtual bool ConfirmWithDefault(bool defaultValue, std::string_view message) = 0;
  /// Failure banner, the message, an empty line; also to the trace printer.
  virtual void Failed(std::string_view message) = 0;
  virtual void Ok() = 0;
  /// One line: the message followed by a line break.
  virtual void Say(std::string_view message) = 0;
  /// The index of the chosen text, -1 on a read failure or an empty answer.
  virtual int SelectOne(const std::vector<std::string>& choices, std::string_view message) = 0;
  virtual std::unique_ptr<terminal::Table> Table(const std::vector<std::string>& headers) = 0;
  virtual void Warn(std::string_view message) = 0;
  virtual std::ostream& Writer() = 0;
};

/// A UI over standard input and standard output.
std::unique_ptr<UI> NewStdUI();
/// A UI over the given streams (tests, pipes).
std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out);

}  // namespace sdk::terminal
