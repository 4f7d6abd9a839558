#pragma once
// Colour functions. Whether colour is on is decided once at start-up
// (InitColorDecision) and read-only afterwards.

#include <string>
#include <string_view>

namespace sdk::terminal {

/// An ANSI SGR foreground code (31 red, 32 green, ...).
using Color = unsigned int;

/// Reads NIMBRA_COLOR and whether standard output is a terminal; call once in main.
void InitColorDecision();
/// Tests force the decision without touching the environment.
void SetColorsEnabledForTesting(bool on);
bool ColorsEnabled();
bool TerminalSupportsColors();

std::string Colorize(std::string_view text, Color color);
std::string ColorizeBold(std::string_view text, Color color);
std::string HeaderColor(std::string_view text);
std::string CommandColor(std::string_view text);
std::string FailureColor(std::string_view text);
std::string SuccessColor(std::string_view text);
std::string PromptColor(std::string_view text);
std::string TableContentHeaderColor(std::string_view text);
std::string WarningColor(std::string_view text);
/// Removes colour sequences; independent of the colour decision.
std::string Decolorize(std::string_view text);

}  // namespace sdk::terminal
