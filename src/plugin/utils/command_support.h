#pragma once
// How every command opens and how it reports a wrong invocation or a failure.
// The reporting operations end the command with the entry's command-ending
// exception, which becomes the exit code.

#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/app.h"
#include "sdk/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/transport.h"
#include "sdk/terminal/ui.h"

namespace plugin::utils {

/// The positional arguments; a lone "help", "Help" or "HELP" shows the help of
/// command `name` and ends with exit code 0.
std::vector<std::string> BeginCommand(const sdk::cli::Context& c, sdk::terminal::UI& ui,
                                      std::string_view name);

/// Not logged in, or no space or token: the message to show. Writes nothing.
sdk::Status FailIfUserisNotLoggedIn(sdk::plugin::PluginContext& context);

/// How a command reports a failed login check. Both end with exit code 1, but
/// they are not one: FailedOnError also stops the progress line and reads a
/// failed renewal as a session time-out. generate takes it; validate and list
/// report with Failed and Exit.
enum class LoginFailure { ThroughFailedOnError, FailedThenExit };

/// What an opened command goes on with: its positional arguments, not yet
/// checked, and the time limits of every request it sends.
struct OpenedCommand {
  std::vector<std::string> args;
  sdk::rest::TimeLimits limits;
};

/// The opening every command shares: BeginCommand, then the login check
/// (reported as `onLoginFailure` says), then the user's time limit for every
/// request, read from the host file at this point.
OpenedCommand OpenCommand(const sdk::cli::Context& c, sdk::terminal::UI& ui,
                          sdk::plugin::PluginContext& context, LoginFailure onLoginFailure);

/// FAILED, "Incorrect Usage.", the messages, the command's help; exit code 1.
[[noreturn]] void FailWithUsage(const sdk::cli::Context& c, sdk::terminal::UI& ui,
                                const std::vector<std::string>& specificMessages = {});

/// Stops the progress display, shows FAILED and the message (or the session
/// time-out message when the token could not be renewed); exit code 1.
[[noreturn]] void FailedOnError(sdk::terminal::UI& ui, std::string_view message,
                                const sdk::Status& err);

/// Ends the running command with `code` once the entry has flushed the output.
[[noreturn]] void Exit(int code);

}  // namespace plugin::utils
