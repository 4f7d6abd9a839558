/*
 * Holds the opening steps that commands share and the ways they stop early. OpenCommand handles a
 * help request, then the login check, then reads the time limits; a step that ends the command
 * throws, so the later ones do not run. Failures shown through the UI end in a panic with an empty
 * text, which the entry turns into exit code 1 without printing more.
 */
#include "plugin/utils/command_support.h"

#include "plugin/i18n/i18n.h"
#include "plugin/utils/progress.h"
#include "sdk/plugin/panic.h"
#include "sdk/rest/transport.h"
#include "sdk/terminal/color.h"

namespace plugin::utils {

using i18n::T;

std::vector<std::string> BeginCommand(const sdk::cli::Context& c, sdk::terminal::UI& /*ui*/,
                                      std::string_view name) {
  const auto& args = c.Args();
  if (args.size() == 1 && (args[0] == "help" || args[0] == "Help" || args[0] == "HELP")) {
    c.ShowCommandHelp(name);
    // Throws, so the return below is reached only when no help was asked for.
    Exit(0);
  }
  return args;
}

sdk::Status FailIfUserisNotLoggedIn(sdk::plugin::PluginContext& context) {
  // Checked before the target, so a user who is not logged in gets the login message even when the
  // space is missing too.
  if (!context.IsLoggedIn()) {
    return sdk::Error(T("Not logged in. Use '{{.Command}}' to log in.",
                        {{"Command", sdk::terminal::CommandColor("nimbra login")}}));
  }
  if (context.CurrentSpace().GUID().empty() || context.UAAToken().empty() ||
      context.IAMToken().empty()) {
    return sdk::Error(T("You must target an organization and a space. Use '{{.CMD}}'",
                        {{"CMD", sdk::terminal::Colorize("nb target -s SPACE", 34)}}));
  }
  return std::nullopt;
}

OpenedCommand OpenCommand(const sdk::cli::Context& c, sdk::terminal::UI& ui,
                          sdk::plugin::PluginContext& context, LoginFailure onLoginFailure) {
  auto args = BeginCommand(c, ui, c.CommandName());
  if (auto err = FailIfUserisNotLoggedIn(context)) {
    if (onLoginFailure == LoginFailure::ThroughFailedOnError) {
      // Does not return, so the message is not shown a second time below.
      FailedOnError(ui, err->Message(), err);
    }
    ui.Failed(err->Message());
    Exit(1);
  }
  return {std::move(args), sdk::rest::TimeLimits::FromHTTPTimeout(context.HTTPTimeout())};
}

void FailWithUsage(const sdk::cli::Context& c, sdk::terminal::UI& ui,
                   const std::vector<std::string>& specificMessages) {
  ui.Say(sdk::terminal::FailureColor(T("FAILED")));
  ui.Say(T("IncorrectUsage"));
  for (const auto& message : specificMessages) ui.Say(message);
  // The help is written through c, not ui, so these lines are flushed first to stay ahead of it.
  ui.Writer().flush();
  c.ShowCommandHelp(c.CommandName());
  sdk::plugin::RaisePanic("");
}

void FailedOnError(sdk::terminal::UI& ui, std::string_view message, const sdk::Status& err) {
  UISpinnerStop();
  // The match is case-sensitive and may sit anywhere in the error's text; when it hits, the
  // caller's message is dropped. Without an error the caller's message is shown.
  if (err && err->Message().find("Token failed to refresh") != std::string::npos) {
    ui.Failed(T("Your session timed out, log in using {{.COMMAND}}",
                {{"COMMAND", sdk::terminal::ColorizeBold("nb login", 34)}}));
  } else {
    ui.Failed(message);
  }
  sdk::plugin::RaisePanic("");
}

void Exit(int code) { sdk::plugin::RaiseExit(code); }

}  // namespace plugin::utils
