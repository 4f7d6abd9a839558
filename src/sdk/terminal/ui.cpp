/*
 * Talks to the user over one input and one output stream. Questions go through a prompt built
 * afresh for each call, and a failed prompt becomes a fallback value (empty text, the default or
 * -1) rather than an error. The banners and plain lines all end in Say, which flushes after each
 * one. Failed also reports to the process-wide trace printer.
 */
#include "sdk/terminal/ui.h"

#include <algorithm>
#include <string>

#include "sdk/terminal/color.h"
#include "sdk/terminal/prompt.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/trace/trace.h"

namespace sdk::terminal {

namespace {

class terminalUI final : public UI {
 public:
  terminalUI(std::istream& in, std::ostream& out) : In(in), Out(out) {}

  std::string Ask(std::string_view message) override {
    std::string answer;
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    if (prompt(message, {}, std::move(options)).Resolve(&answer)) return "";
    return answer;
  }

  std::string AskForPassword(std::string_view message) override {
    std::string answer;
    PromptOptions options;
    options.HideInput = true;
    options.HideDefault = true;
    options.NoLoop = true;
    if (prompt(message, {}, std::move(options)).Resolve(&answer)) return "";
    return answer;
  }

  bool Confirm(std::string_view message) override { return ConfirmWithDefault(false, message); }

  // On failure the default is returned and not the local answer, which the prompt may have
  // touched.
  bool ConfirmWithDefault(bool defaultValue, std::string_view message) override {
    bool answer = defaultValue;
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    if (prompt(message, {}, std::move(options)).Resolve(&answer)) return defaultValue;
    return answer;
  }

  // Only the banner on the stream is coloured; the trace gets the bare word, then the message with
  // a line break added.
  void Failed(std::string_view message) override {
    Say(FailureColor("FAILED"));
    Say(message);
    Say("");
    trace::Logger().Print("FAILED");
    trace::Logger().Printf(std::string(message) + "\n");
  }

  void Ok() override { Say(SuccessColor("OK")); }

  void Say(std::string_view message) override {
    Out << message << '\n';
    Out.flush();
  }

  int SelectOne(const std::vector<std::string>& choices, std::string_view message) override {
    std::string chosen;
    PromptOptions options;
    options.HideDefault = true;
    if (prompt(message, choices, std::move(options)).Resolve(&chosen)) return -1;
    // The prompt gives back text, so the index is looked up here; of equal choices the first wins,
    // so picking either "b" in a, b, b gives 1.
    auto it = std::find(choices.begin(), choices.end(), chosen);
    return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
  }

  std::unique_ptr<terminal::Table> Table(const std::vector<std::string>& headers) override {
    return NewPrintableTable(Out, headers);
  }

  void Warn(std::string_view message) override { Say(WarningColor(message)); }

  std::ostream& Writer() override { return Out; }

 private:
  terminal::Prompt prompt(std::string_view message, std::vector<std::string> choices,
                          PromptOptions options) {
    // The prompt treats the input as a possible terminal only when it is Stdin().
    return terminal::Prompt(std::string(message), std::move(choices), std::move(options), In, Out);
  }

  // Both streams are borrowed and must outlive the UI; its tables write to the output as well.
  std::istream& In;
  std::ostream& Out;
};

}  // namespace

std::unique_ptr<UI> NewStdUI() { return NewUI(Stdin(), Stdout()); }

std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out) {
  return std::make_unique<terminalUI>(in, out);
}

}  // namespace sdk::terminal
