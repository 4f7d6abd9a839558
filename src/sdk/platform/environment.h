#pragma once
// Changing this process's environment, which the C++ library has no call
// for. The program itself only reads its environment; the tests set it.

#include <optional>
#include <string>

namespace sdk::platform {

/// Sets `name` to `value` for this process, or removes it when `value` is
/// empty (std::nullopt). On Windows a variable cannot hold the empty text:
/// setting "" removes it there.
void SetProcessVariable(const std::string& name, const std::optional<std::string>& value);

}  // namespace sdk::platform
