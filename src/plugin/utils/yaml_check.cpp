#include "plugin/utils/yaml_check.h"

#include <exception>
#include <string>

#include <yaml-cpp/yaml.h>

namespace plugin::utils {

bool YamlIsWellFormed(std::string_view text) {
  try {
    YAML::Load(std::string(text));
    return true;
  } catch (const std::exception&) {
    // Syntax errors, and the parser's guard against nesting too deep.
    return false;
  }
}

}  // namespace plugin::utils
