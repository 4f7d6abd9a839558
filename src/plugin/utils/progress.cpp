#include "plugin/utils/progress.h"

#include <iostream>
#include <string>

#include "sdk/terminal/color.h"

namespace plugin::utils {

void UISpinnerStart(std::string_view message) {
  // std::cout, like the UI made by NewStdUI, so lines keep their order; the
  // flush shows the line while the slow step runs, also through a pipe.
  std::cout << sdk::terminal::ColorizeBold(std::string(message) + "...", 38) << '\n';
  std::cout.flush();
}

void UISpinnerStop() {}

}  // namespace plugin::utils
