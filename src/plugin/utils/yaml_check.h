#pragma once
// The YAML well-formedness check, the only code that includes libfyaml; the
// program reaches it through IsYaml.

#include <string_view>

namespace plugin::utils {

/// True when `text` is a well-formed YAML document of any shape: a mapping, a
/// sequence or a plain scalar. The empty text counts as well-formed. Only the
/// first document of a stream is read. The text is parsed in place as a
/// stream of events and no node tree is built, so a large document costs
/// little beyond itself (a text in UTF-16 or UTF-32 is first copied as UTF-8).
bool YamlIsWellFormed(std::string_view text);

}  // namespace plugin::utils
