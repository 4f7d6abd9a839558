#pragma once
// One command invocation for tests: the arguments parsed against the real
// command definitions, a UI and the parser's help writing to one captured
// stream, and the command-ending exception turned into its text.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/commands/definitions.h"
#include "plugin/i18n/i18n.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/panic.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

class TestInvocation {
 public:
  TestInvocation(const std::string& command, const std::vector<std::string>& args,
                 bool colors = false) {
    i18n::InitWithLocaleForTesting("en_US");
    sdk::terminal::SetColorsEnabledForTesting(colors);
    InitCommands();
    app_.Writer = &out;
    app_.CommandHelpTemplate = CommandHelpTemplate;
    app_.Commands = CliCommands;
    app_.Exit = [](int code) { sdk::plugin::RaisePanic("parser exit " + std::to_string(code)); };
    const sdk::cli::Command* def = app_.FindCommand(command);
    if (def == nullptr) throw std::invalid_argument("no command " + command);
    auto parsed = sdk::cli::ParseCommandArgs(*def, args);
    if (!parsed) throw std::invalid_argument(parsed.error().Message());
    context_.emplace(app_, *def, *parsed);
  }
  TestInvocation(const TestInvocation&) = delete;
  TestInvocation& operator=(const TestInvocation&) = delete;
  ~TestInvocation() {
    sdk::terminal::SetColorsEnabledForTesting(false);
    InitCommands();
  }

  std::istringstream in;
  std::ostringstream out;

  sdk::cli::Context& context() { return *context_; }
  std::unique_ptr<sdk::terminal::UI> NewUI() { return sdk::terminal::NewUI(in, out); }

  /// The text of the command-ending exception, or nothing when `body` returned.
  std::optional<std::string> Run(const std::function<void()>& body) {
    try {
      body();
    } catch (const sdk::plugin::Panic& p) {
      // An exit code reads as its decimal text, so every ending compares as text.
      return p.exitCode ? std::to_string(*p.exitCode) : p.value;
    }
    return std::nullopt;
  }

  /// The command's help as the parser shows it.
  std::string Help() {
    std::ostringstream help;
    sdk::cli::App app = app_;
    app.Writer = &help;
    app.ShowCommandHelp(context().CommandName());
    return help.str();
  }

 private:
  sdk::cli::App app_;
  std::optional<sdk::cli::Context> context_;
};

}  // namespace plugin::commands
