#include "plugin/utils/progress.h"

#include <string>

#include "sdk/terminal/color.h"
#include "sdk/terminal/std_streams.h"

namespace plugin::utils {

void UISpinnerStart(std::string_view message) {
  // Standard output, like the UI made by NewStdUI, so lines keep their order; the
  // flush shows the line while the slow step runs, also through a pipe.
  std::ostream& out = sdk::terminal::Stdout();
  out << sdk::terminal::ColorizeBold(std::string(message) + "...", 38) << '\n';
  out.flush();
}

void UISpinnerStop() {}

}  // namespace plugin::utils
