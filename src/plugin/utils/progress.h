#pragma once
// Progress lines shown while a command waits on a service. The line is
// static: starting writes it, stopping leaves it on the screen.

#include <string_view>

namespace plugin::utils {

/// Writes the message, "..." and a line break in bold colour 38 straight to
/// standard output.
void UISpinnerStart(std::string_view message);
/// Ends the current step's display; writes nothing.
void UISpinnerStop();

}  // namespace plugin::utils
