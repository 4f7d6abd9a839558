/*
 * Connects the host SDK to the command objects: it reports the plug-in's metadata, builds a
 * command-line app from the shared command table and runs that app on the host's arguments. A
 * command that ends early throws, and the exception travels through the app up to Run, where
 * DecideExit turns it into an exit code and a text before the process exits. A normal return
 * flushes the streams and closes the trace instead.
 */
#include "plugin/plugin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "plugin/commands/definitions.h"
#include "plugin/commands/generate.h"
#include "plugin/commands/list.h"
#include "plugin/commands/validate.h"
#include "sdk/plugin/panic.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/terminal/ui.h"
#include "sdk/trace/trace.h"

namespace plugin {

namespace {

[[noreturn]] void recoverAndExit(const std::exception_ptr& ep) {
  ExitDecision decision = DecideExit(ep);
  sdk::terminal::Stdout() << decision.output;
  // std::exit does not destroy the objects on the stack, so buffered output is pushed out before
  // it is called.
  sdk::terminal::FlushStandardStreams();
  std::fflush(nullptr);
  std::exit(decision.code);
}

void closeTrace() {
  // A null closer means there is nothing to close; a failed Close is ignored so that it cannot
  // change the outcome of a finished command.
  if (auto* closer = sdk::trace::LoggerAsCloser()) (void)closer->Close();
}

// Changes only the bytes a to z, whatever the locale, so the bytes of multi-byte characters pass
// through as they are.
std::string upperASCII(std::string s) {
  for (auto& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

}  // namespace

sdk::plugin::PluginMetadata GeneratorPlugin::GetMetadata() {
  sdk::plugin::PluginMetadata metadata;
  metadata.Name = "vantle";
  metadata.Version = {VANTLE_VERSION_MAJOR, VANTLE_VERSION_MINOR, VANTLE_VERSION_PATCH};
  metadata.MinCliVersion = {0, 4, 2};
  metadata.Namespaces = {
      sdk::plugin::Namespace{commands::Namespace.Name, commands::Namespace.Description}};
  metadata.Commands = commands::GetPluginCommandDefinition();
  return metadata;
}

void GeneratorPlugin::Run(sdk::plugin::PluginContext& context,
                          const std::vector<std::string>& args) {
  // The recovery step covers everything below, the first configuration read
  // included; leaving through it skips closing the trace, as an exit would.
  try {
    if (IsDevConsole(context.CurrentOrg().Name(), context.APIEndpoint())) {
      sdk::terminal::Stdout() << sdk::terminal::ColorizeBold("Using Dev Console", 31) << "\n";
    }
    sdk::cli::App app = GetPluginAppDefinition("vantle", context, VANTLE_VERSION_MAJOR,
                                               VANTLE_VERSION_MINOR, VANTLE_VERSION_PATCH);
    std::vector<std::string> appArgs{"vantle"};
    appArgs.insert(appArgs.end(), args.begin(), args.end());
    (void)app.Run(appArgs);  // the parser has shown its own messages
  } catch (...) {
    recoverAndExit(std::current_exception());
  }
  sdk::terminal::FlushStandardStreams();
  closeTrace();
}

sdk::cli::App GetPluginAppDefinition(std::string_view pluginName,
                                     sdk::plugin::PluginContext& context, int major, int minor,
                                     int build) {
  sdk::cli::App app;
  app.CommandHelpTemplate = commands::CommandHelpTemplate;
  app.Name = "nimbra " + std::string(pluginName);
  app.Version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);

  // The actions hold context by reference, so the returned app must not outlive it. Each command
  // object, with its own UI, is made only when its action runs.
  std::map<std::string, sdk::cli::Action, std::less<>> actions{
      {"generate",
       [&context](sdk::cli::Context& c) {
         commands::Generate{sdk::terminal::NewStdUI(), context, commands::PlatformFlagTable(),
                            commands::LocationFlagTable()}
             .Run(c);
       }},
      {"validate",
       [&context](sdk::cli::Context& c) {
         commands::Validate{sdk::terminal::NewStdUI(), context, commands::LocationFlagTable()}.Run(
             c);
       }},
      {"list",
       [&context](sdk::cli::Context& c) {
         commands::List{sdk::terminal::NewStdUI(), context}.Run(c);
       }},
  };

  for (const auto& def : commands::CliCommands) {
    sdk::cli::Command command;
    command.Name = def.Name;
    command.Usage = def.Usage;
    command.UsageText = def.UsageText;
    command.Description = def.Description;
    command.Flags = def.Flags;
    // The definition's name must equal a key of the map; a definition without a match is still
    // added, with its action left at the default.
    if (auto it = actions.find(def.Name); it != actions.end()) command.action = it->second;
    app.Commands.push_back(std::move(command));
  }
  return app;
}

ExitDecision DecideExit(const std::exception_ptr& ep) {
  try {
    // Rethrowing is how the type behind the pointer is recovered, so ep must not be null. Panic is
    // caught first because only it can carry an explicit exit code.
    std::rethrow_exception(ep);
  } catch (const sdk::plugin::Panic& p) {
    // An explicit code wins over the text. Only its low eight bits are kept, so -1 becomes 255 and
    // 256 becomes 0.
    if (p.exitCode) return ExitDecision{*p.exitCode & 0xFF, ""};
    return DecideExit(p.value);
  } catch (const std::exception& e) {
    return DecideExit(e.what());
  } catch (...) {
    return DecideExit("unknown failure");
  }
}

ExitDecision DecideExit(const std::string& text) {
  // Our own exit codes travel as numbers; a text that reads as an integer is
  // still a code, as the host protocol has it for any exception's text.
  // A signed decimal integer, nothing else around it, within 64 bits.
  if (!text.empty()) {
    // Index of the first digit: 1 after a sign, otherwise 0. A lone "-" has size 1, which is not
    // above 1, so it counts as text.
    size_t digits = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool numeric =
        text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
    if (numeric) {
      // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
      // make a good number look too large. A real overflow falls through and is treated as text
      // with code 1.
      errno = 0;
      long long n = std::strtoll(text.c_str(), nullptr, 10);
      if (errno != ERANGE) return ExitDecision{static_cast<int>(n & 0xFF), ""};
    }
  }
  return ExitDecision{1, text};
}

bool IsDevConsole(const std::string& orgName, const std::string& apiEndpoint) {
  // Only the organisation is case-folded, and it must match as a whole; "Stage1" in the endpoint
  // does not count.
  return upperASCII(orgName) == "QOR_SAND" && apiEndpoint.find("stage1") != std::string::npos;
}

}  // namespace plugin
