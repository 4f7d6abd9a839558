/*
 * Turns an argument list into a command run, a help text or a usage error. App::Run reads the
 * app-wide flags, takes the next argument as the command name and hands the remainder to
 * runCommand, which parses it against the command's own flags and passes the action a Context
 * holding the result. Both levels share parseFlags, but only the command level reorders its
 * arguments first. Help and usage errors go to Writer; an unknown name goes to ErrWriter and then
 * calls Exit.
 */
#include "sdk/cli/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sdk/cli/template.h"
#include "sdk/terminal/std_streams.h"

namespace sdk::cli {

// The dotted names are keys of the record that commandRecord builds, so a key renamed there must
// change here and in any replacement template.
const char* const DefaultCommandHelpTemplate =
    "NAME:\n   {{.Name}} - {{.Usage}}\n\nUSAGE:\n   {{.Name}} [command options] [arguments...]\n"
    "{{with .Description}}\nDESCRIPTION:\n   {{.}}\n{{end}}"
    "{{with .Flags}}\nOPTIONS:\n   {{range .}}{{.}}\n   {{end}}{{end}}\n";

namespace {

// Used for help text only. Parsing goes through isHelpName instead, because findFlag compares
// whole names and "help, h" would match neither spelling.
const Flag& helpFlag() {
  static const Flag flag{Flag::Kind::Bool, "help, h", "show help", ""};
  return flag;
}

bool isHelpName(std::string_view name) { return name == "help" || name == "h"; }

// A lone "-" is positional. "--" does count as a flag here, so that reorderArgs splits at it and
// parseFlags gets to see it as the end marker.
bool looksLikeFlag(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

// Positional arguments before the first flag go behind everything from that flag on.
std::vector<std::string> reorderArgs(const std::vector<std::string>& args) {
  // With {"spec", "-a", "x"} the split falls at "-a" and gives {"-a", "x", "spec"}, so positional
  // arguments can come out in a different order than typed.
  auto first = std::find_if(args.begin(), args.end(), looksLikeFlag);
  if (first == args.end()) return args;
  std::vector<std::string> out(first, args.end());
  out.insert(out.end(), args.begin(), first);
  return out;
}

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False")
    return false;
  return std::nullopt;
}

const Flag* findFlag(const std::vector<Flag>& flags, std::string_view name) {
  for (const auto& f : flags) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

// Reads flags up to the first argument that is not one; the rest is positional.
Result<ParsedArgs> parseFlags(const std::vector<Flag>& flags,
                              const std::vector<std::string>& args) {
  ParsedArgs parsed;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (!looksLikeFlag(arg)) break;
    // Reading arg[1] relies on looksLikeFlag having required two characters. Only two dashes are
    // stripped, so "---a" leaves "-a" and is rejected below.
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the flags
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Error("bad flag syntax: " + arg);
    ++i;

    std::optional<std::string> value;
    // Splits at the first '=' only: "--output=a=b" yields the value "a=b". The value is copied out
    // before resize cuts it off the name.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const Flag* flag = findFlag(flags, name);
    // A declared flag named "help" or "h" takes precedence over the built-in one.
    bool isHelp = flag == nullptr && isHelpName(name);
    if (flag == nullptr && !isHelp) return Error("flag provided but not defined: -" + name);

    // isHelp must be tested first, since flag is null in that case.
    if (isHelp || flag->kind == Flag::Kind::Bool) {
      bool on = true;
      if (value) {
        auto b = parseBool(*value);
        if (!b) return Error("invalid boolean value \"" + *value + "\" for -" + name);
        on = *b;
      }
      if (isHelp) {
        // Parsing goes on after a help flag, so a later bad flag still fails the whole parse, and
        // a later "--help=false" withdraws the request.
        parsed.helpRequested = on;
        continue;
      }
      // Every accepted spelling is stored as "true" or "false" ("-a=1" becomes "true"), which is
      // what lets Context::Bool compare against one word. A repeated flag overwrites the earlier
      // value.
      parsed.set[name] = on ? "true" : "false";
    } else {
      if (!value) {
        // i already points past the flag, so i == args.size() means nothing is left to serve as
        // its value.
        if (i >= args.size()) return Error("flag needs an argument: -" + name);
        value = args[i++];
      }
      parsed.set[name] = *value;
    }
  }
  parsed.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

TemplateRecord commandRecord(const Command& command) {
  std::vector<std::string> flags;
  for (const auto& f : command.Flags) flags.push_back(FlagHelpLine(f));
  // Appended last, so the list is never empty, even for a command without flags.
  flags.push_back(FlagHelpLine(helpFlag()));
  return TemplateRecord{{"Name", command.Name},
                        {"ShortName", command.ShortName},
                        {"Usage", command.Usage},
                        {"UsageText", command.UsageText},
                        {"Description", command.Description},
                        {"Category", command.Category},
                        {"Flags", flags}};
}

Command helpCommand() {
  Command c;
  c.Name = "help";
  c.Usage = "Shows a list of commands or help for one command";
  c.UsageText = "help [COMMAND]";
  return c;
}

}  // namespace

Flag BoolFlag(std::string name, std::string usage) {
  return Flag{Flag::Kind::Bool, std::move(name), std::move(usage), ""};
}

Flag StringFlag(std::string name, std::string usage, std::string value) {
  return Flag{Flag::Kind::String, std::move(name), std::move(usage), std::move(value)};
}

std::string FlagHelpLine(const Flag& flag) {
  // A name list such as "help, h" shows each name with its own dashes.
  std::string names;
  size_t start = 0;
  // For "help, h" the first pass takes "help" and sets start to 5, the second takes " h", trims it
  // and sets start to 8, past the size of 7. The result is "--help, -h".
  while (start <= flag.Name.size()) {
    size_t comma = flag.Name.find(',', start);
    if (comma == std::string::npos) comma = flag.Name.size();
    std::string one = flag.Name.substr(start, comma - start);
    one.erase(0, one.find_first_not_of(' '));
    if (!one.empty()) {
      if (!names.empty()) names += ", ";
      names += (one.size() == 1 ? "-" : "--") + one;
    }
    start = comma + 1;
  }
  if (flag.kind == Flag::Kind::String) names += " value";
  return names + "\t" + flag.Usage;
}

Result<ParsedArgs> ParseCommandArgs(const Command& command, const std::vector<std::string>& args) {
  return parseFlags(command.Flags, reorderArgs(args));
}

App::App()
    : CommandHelpTemplate(DefaultCommandHelpTemplate),
      Writer(&terminal::Stdout()),
      ErrWriter(&terminal::Stderr()),
      Exit([](int code) {
        // Flushing comes before std::exit, which does not unwind the stack: destructors of locals
        // in the callers will not run.
        terminal::FlushStandardStreams();
        std::fflush(nullptr);
        std::exit(code);
      }) {}

// Matches Name alone, not ShortName, and the first of several equal names wins. The pointer refers
// into Commands and is invalidated when that vector reallocates.
const Command* App::FindCommand(std::string_view name) const {
  for (const auto& c : Commands) {
    if (c.Name == name) return &c;
  }
  return nullptr;
}

Status App::noHelpTopic(std::string_view name) const {
  std::string message = "No help topic for '" + std::string(name) + "'";
  *ErrWriter << message << "\n" << std::flush;
  // A replaced Exit may return or throw. If it returns, the caller still gets the error below.
  Exit(3);
  return Error(message);
}

Status App::ShowCommandHelp(std::string_view name) const {
  const Command* command = FindCommand(name);
  // Declared at this level so that command can point to it until rendering is done. An app's own
  // "help" command is found first and leaves it unused.
  Command builtIn;
  if (command == nullptr && name == "help") {
    builtIn = helpCommand();
    command = &builtIn;
  }
  if (command == nullptr) return noHelpTopic(name);
  auto text = RenderTemplate(CommandHelpTemplate, commandRecord(*command));
  if (!text) return text.error();
  *Writer << *text << std::flush;
  return std::nullopt;
}

void App::ShowAppHelp() const {
  std::ostream& out = *Writer;
  out << "NAME:\n   " << Name;
  if (!Usage.empty()) out << " - " << Usage;
  out << "\n\nUSAGE:\n   " << Name << " COMMAND [OPTIONS] [ARGUMENTS...]\n";
  if (!Version.empty()) out << "\nVERSION:\n   " << Version << "\n";

  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& c : Commands) rows.emplace_back(c.Name, c.Usage);
  Command help = helpCommand();
  rows.emplace_back(help.Name, help.Usage);
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  out << "\nCOMMANDS:\n";
  for (const auto& r : rows) {
    // width is the longest name, so the subtraction cannot wrap. With "gen" and "help" it is 4,
    // and "gen" gets 4 - 3 + 2 = 3 spaces.
    out << "   " << r.first << std::string(width - r.first.size() + 2, ' ') << r.second << "\n";
  }
  out << "\nGLOBAL OPTIONS:\n   --help, -h     show help\n";
  if (!Version.empty()) out << "   --version, -v  print the version\n";
  out << std::flush;
}

Status App::Run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> args;
  if (arguments.size() > 1) args.assign(arguments.begin() + 1, arguments.end());

  // Two separate flags, because findFlag would not match a combined "version, v".
  const std::vector<Flag> globalFlags{BoolFlag("version", ""), BoolFlag("v", "")};
  // No reordering here: parsing has to stop at the command name so that the flags behind it reach
  // the command. "-h gen" therefore shows the general help and "gen -h" that of gen.
  auto parsed = parseFlags(globalFlags, args);
  if (!parsed) {
    *Writer << "Incorrect Usage: " << parsed.error().Message() << "\n\n";
    ShowAppHelp();
    return parsed.error();
  }
  if (parsed->helpRequested) {
    ShowAppHelp();
    return std::nullopt;
  }
  if (!Version.empty() && (parsed->set.count("version") || parsed->set.count("v"))) {
    *Writer << Name << " version " << Version << "\n" << std::flush;
    return std::nullopt;
  }

  const auto& rest = parsed->positional;
  if (rest.empty()) {
    ShowAppHelp();
    return std::nullopt;
  }
  const std::string& name = rest[0];
  std::vector<std::string> commandArgs(rest.begin() + 1, rest.end());
  // Declared commands are tried before the built-in help, so an app can supply its own "help".
  if (const Command* command = FindCommand(name)) return runCommand(*command, commandArgs);
  if (name == "help") {
    if (commandArgs.empty()) {
      ShowAppHelp();
      return std::nullopt;
    }
    return ShowCommandHelp(commandArgs[0]);
  }
  return noHelpTopic(name);
}

Status App::runCommand(const Command& command, const std::vector<std::string>& args) const {
  auto parsed = ParseCommandArgs(command, args);
  if (!parsed) {
    *Writer << "Incorrect Usage: " << parsed.error().Message() << "\n\n";
    // The status of this call is dropped so that the caller receives the parse error. Exit is not
    // involved.
    ShowCommandHelp(command.Name);
    return parsed.error();
  }
  if (parsed->helpRequested) return ShowCommandHelp(command.Name);
  if (command.action) {
    // The Context keeps pointers to the app and the command, so an action must not store it beyond
    // their lifetime. A command without an action simply succeeds.
    Context context(*this, command, std::move(*parsed));
    command.action(context);
  }
  return std::nullopt;
}

Context::Context(const App& app, const Command& command, ParsedArgs parsed)
    : app_(&app), command_(&command), parsed_(std::move(parsed)) {}

bool Context::Bool(std::string_view name) const {
  auto it = parsed_.set.find(name);
  return it != parsed_.set.end() && it->second == "true";
}

std::string Context::String(std::string_view name) const {
  // A value given as empty counts: "--output=" returns "" and not the default. An undeclared name
  // also yields "".
  if (auto it = parsed_.set.find(name); it != parsed_.set.end()) return it->second;
  for (const auto& f : command_->Flags) {
    if (f.Name == name) return f.Value;
  }
  return "";
}

// Tells whether the flag was given at all, so it holds for "-a=false" too, where Bool returns
// false.
bool Context::IsSet(std::string_view name) const { return parsed_.set.count(name) > 0; }

}  // namespace sdk::cli
