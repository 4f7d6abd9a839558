// Argument vectors for the plug-in's command line, parsed against the real
// command definitions. The actions are replaced by checks of what a command
// would be handed, and the parser's exit by an exception, so that a run stays
// in this process and touches nothing outside it.

#include <algorithm>
#include <sstream>

#include "fuzz.h"
#include "plugin/commands/definitions.h"
#include "plugin/i18n/i18n.h"
#include "plugin/plugin.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context_fake.h"

namespace fuzz {
namespace {

using sdk::cli::Flag;

// Thrown by the replaced Exit to unwind out of App::Run. It does not derive from std::exception,
// so handlers for that type let it pass.
struct ParserExit {
  int code;
};

// The pointer refers into command.Flags and holds only while that vector is unchanged; nullptr
// means the command defines no such flag.
const Flag* findFlag(const sdk::cli::Command& command, const std::string& name) {
  for (const Flag& f : command.Flags) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

// Every positional argument is one of the arguments given, each used once.
bool isSubMultiset(std::vector<std::string> part, std::vector<std::string> whole) {
  // std::includes needs both ranges sorted, and it respects repetition: {a, a} is not contained in
  // {a, b}. The parameters are copies, so the caller's order survives.
  std::sort(part.begin(), part.end());
  std::sort(whole.begin(), whole.end());
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

void checkParsed(const sdk::cli::Command& command, const sdk::cli::ParsedArgs& parsed,
                 const std::vector<std::string>& args) {
  for (const auto& [name, value] : parsed.set) {
    const Flag* flag = findFlag(command, name);
    Check(flag != nullptr, command.Name + " was given a flag it does not define: " + name);
    // Switch values are kept as text, so a word such as "maybe" from --go=maybe must never end up
    // in the parsed set.
    if (flag->kind == Flag::Kind::Bool) {
      Check(value == "true" || value == "false", "switch " + name + " holds " + value);
    }
  }
  Check(isSubMultiset(parsed.positional, args),
        command.Name + ": a positional argument that was not given");
}

// Runs as the command's action, inside App::Run, and so sees the arguments as a real command
// would. FuzzCommandLine rethrows a Violation from here unchanged.
void checkContext(const sdk::cli::Command& command, const sdk::cli::Context& c,
                  const std::vector<std::string>& args) {
  Check(c.CommandName() == command.Name, "the action of " + command.Name + " ran another command");
  Check(isSubMultiset(c.Args(), args), command.Name + ": a positional argument that was not given");
  Check(c.NArg() == c.Args().size(), "NArg differs from the argument count");
  bool anyPlatform = false;
  for (const Flag& f : command.Flags) {
    if (f.kind == Flag::Kind::Bool) {
      // On implies set, but not the reverse: --android=false leaves the switch set and off, which
      // is allowed.
      Check(!c.Bool(f.Name) || c.IsSet(f.Name), "switch " + f.Name + " is on without being set");
      if (plugin::commands::PlatformFlagTable().count(f.Name) != 0) {
        anyPlatform = anyPlatform || c.Bool(f.Name);
      }
    } else if (!c.IsSet(f.Name)) {
      Check(c.String(f.Name) == f.Value, "flag " + f.Name + " lost its default");
    }
  }
  // An empty result must coincide with no platform switch being on. With --android=false alone,
  // anyPlatform stays false and the chosen platform has to be empty.
  const std::string platform = plugin::commands::FirstSetFlag(
      c, {"android", "ios", "swift", "js", "go"}, plugin::commands::PlatformFlagTable());
  Check(platform.empty() != anyPlatform, "the platform chosen does not match the switches given");
}

// The app the plug-in runs; its actions are replaced for each input.
const sdk::cli::App& baseApp() {
  // Declared before app, so it is constructed first and destroyed after the app that was built
  // with it.
  static sdk::plugin::FakePluginContext context;
  static const sdk::cli::App app = [] {
    plugin::i18n::InitWithLocaleForTesting("en_US");
    plugin::commands::InitCommands();
    sdk::cli::App a = plugin::GetPluginAppDefinition("vantle", context, 0, 1, 3);
    a.Exit = [](int code) { throw ParserExit{code}; };
    return a;
  }();
  return app;
}

}  // namespace

int FuzzCommandLine(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments{"vantle"};
  if (!input.empty()) {
    // Empty pieces are kept, so "a\0" gives "a" and "". On the last piece end is npos and substr
    // clamps the length to what remains. Empty input skips the loop and leaves just the program
    // name.
    for (size_t start = 0;;) {
      const size_t end = input.find('\0', start);
      arguments.emplace_back(input.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  const std::vector<std::string> given(arguments.begin() + 1, arguments.end());

  // A fresh copy for each input: the writers and actions set below point at locals of this call
  // and must not remain in the shared app.
  sdk::cli::App app = baseApp();
  std::ostringstream out;
  std::ostringstream err;
  app.Writer = &out;
  app.ErrWriter = &err;
  int actions = 0;
  Check(app.Commands.size() == plugin::commands::CliCommands.size(), "commands are missing");
  for (sdk::cli::Command& command : app.Commands) {
    // The lambda holds a reference to its element of app.Commands, so that vector must not grow or
    // be replaced before Run has finished.
    command.action = [&actions, &given, &command](sdk::cli::Context& c) {
      ++actions;
      checkContext(command, c, given);
    };
    // Each command parses the same arguments directly too, which reaches the flags of commands
    // that Run would not select. A parse error is accepted here.
    auto parsed = sdk::cli::ParseCommandArgs(command, given);
    if (parsed) checkParsed(command, *parsed, given);
  }

  sdk::Status status;
  try {
    status = app.Run(arguments);
  } catch (const ParserExit& exit) {
    // The one accepted way out through Exit is code 3 for an unknown help topic, explained on the
    // error writer before any action has run.
    Check(exit.code == 3, "the parser exited with " + std::to_string(exit.code));
    Check(err.str().rfind("No help topic for '", 0) == 0, "the parser exited without saying why");
    Check(actions == 0, "the parser exited after running a command");
    // Violation is itself a std::exception; without this clause the next one would catch it and
    // report a failed check as a parser exception.
    return 0;
  } catch (const Violation&) {
    throw;
  } catch (const std::exception& e) {
    throw Violation(std::string("the parser threw: ") + e.what());
  }
  Check(actions <= 1, "more than one command ran");
  // A set status means an error. The usage complaint is expected on the ordinary writer, not on
  // the error writer.
  if (status) {
    Check(actions == 0, "a command ran although parsing failed");
    Check(out.str().rfind("Incorrect Usage: ", 0) == 0, "a parse failure was not shown");
  }
  return 0;
}

std::vector<std::string> CommandLineSeeds() {
  using namespace std::string_literals;
  // The s suffix keeps the length of each literal; as plain C strings they would end at the first
  // "\0". An argument starting with a digit from 0 to 7 cannot directly follow "\0", because the
  // digit would join the octal escape.
  return {
      "generate\0spec.json\0MySDK\0-f\0--ios\0--unzip\0--output\0out"s,
      "generate\0--android=false\0-a\0shop\0name\0--output=dir"s,
      "validate\0-r\0https://example.test/openapi.json"s,
      "validate\0doc.yaml\0-f\0--\0-l"s,
      "list\0--url\0dev"s,
      "list\0-h"s,
      "help\0generate"s,
      "help\0nothing"s,
      "-v"s,
      "--help"s,
      "unknown\0-x"s,
      "generate\0--output"s,
      "generate\0-=x\0---ios\0--go=maybe"s,
      ""s,
  };
}

}  // namespace fuzz
