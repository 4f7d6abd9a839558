#pragma once
// DEV STUB (untracked)
#include <string_view>
namespace plugin::utils { void UISpinnerStart(std::string_view message); void UISpinnerStop(); }
