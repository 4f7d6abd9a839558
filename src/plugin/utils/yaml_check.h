#pragma once
// The YAML well-formedness check, the only code that includes yaml-cpp; the
// program reaches it through IsYaml.

#include <string_view>

namespace plugin::utils {

/// True when `text` is a well-formed YAML document of any shape: a mapping, a
/// sequence or a plain scalar. The empty text counts as well-formed. Only the
/// first document of a stream is read. The text is parsed in place and no
/// node tree is built, so a large document costs little beyond itself.
bool YamlIsWellFormed(std::string_view text);

}  // namespace plugin::utils
