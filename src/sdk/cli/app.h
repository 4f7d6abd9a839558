#pragma once
// A small command-line parser: an app of named commands, each with boolean
// and text flags and an action; a built-in help command and help flag; the
// help of one command rendered from a replaceable template.
//
// Flags take one or two leading dashes, and a text flag takes its value as
// "--name value" or "--name=value". Positional arguments that stand before a
// command's first flag are moved behind the rest, and flags are read only up
// to the first argument that is not a flag: everything from there on is
// positional.

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/error.h"

namespace sdk::cli {

struct Flag {
  enum class Kind { Bool, String };
  Kind kind = Kind::Bool;
  std::string Name;   // without dashes
  std::string Usage;  // description shown in help
  std::string Value;  // default of a text flag
};

Flag BoolFlag(std::string name, std::string usage);
Flag StringFlag(std::string name, std::string usage, std::string value = "");

/// The one-line form of a flag in help: "--name\tusage", "-n\tusage",
/// "--output value\tusage".
std::string FlagHelpLine(const Flag& flag);

class Context;
using Action = std::function<void(Context&)>;

struct Command {
  std::string Name;
  std::string ShortName;
  std::string Usage;
  std::string UsageText;
  std::string Description;
  std::string Category;
  std::vector<Flag> Flags;
  Action action;
};

/// The help of one command when the app is given no template of its own.
extern const char* const DefaultCommandHelpTemplate;

/// What parsing a command's arguments gave.
struct ParsedArgs {
  std::map<std::string, std::string, std::less<>>
      set;  // flags given, by name ("true"/"false" for switches)
  std::vector<std::string> positional;
  bool helpRequested = false;
};

/// Parses a command's arguments (everything after the command name).
/// The error text reads like "flag provided but not defined: -x".
Result<ParsedArgs> ParseCommandArgs(const Command& command, const std::vector<std::string>& args);

class App {
 public:
  App();

  std::string Name;
  std::string Usage;
  std::string Version;
  std::vector<Command> Commands;
  std::string CommandHelpTemplate;
  std::ostream* Writer;     // help and usage messages
  std::ostream* ErrWriter;  // "No help topic" messages
  /// Ends the process with a code; the default flushes the output and exits.
  std::function<void(int)> Exit;

  /// `arguments[0]` is the program name; the next one names the command. The
  /// result reports a parse failure after its message was shown.
  Status Run(const std::vector<std::string>& arguments) const;

  const Command* FindCommand(std::string_view name) const;
  /// Writes the help of a command to Writer; an unknown name writes
  /// "No help topic for 'name'" to ErrWriter and exits with code 3.
  Status ShowCommandHelp(std::string_view name) const;
  void ShowAppHelp() const;

 private:
  Status runCommand(const Command& command, const std::vector<std::string>& args) const;
  Status noHelpTopic(std::string_view name) const;
};

/// One invocation of a command: its flags, positional arguments and name.
class Context {
 public:
  Context(const App& app, const Command& command, ParsedArgs parsed);

  /// True when the switch was given (and not given as false).
  bool Bool(std::string_view name) const;
  /// The text flag's value, or its default when it was not given.
  std::string String(std::string_view name) const;
  bool IsSet(std::string_view name) const;
  const std::vector<std::string>& Args() const { return parsed_.positional; }
  size_t NArg() const { return parsed_.positional.size(); }
  const std::string& CommandName() const { return command_->Name; }
  Status ShowCommandHelp(std::string_view name) const { return app_->ShowCommandHelp(name); }
  const App& app() const { return *app_; }

 private:
  const App* app_;
  const Command* command_;
  ParsedArgs parsed_;
};

}  // namespace sdk::cli
