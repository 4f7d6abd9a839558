#pragma once
// A small text template filler for help texts. It knows the constructs the
// help templates use: {{.}}, {{.Field}}, {{with .Field}}...{{end}} and
// {{range .Field}}...{{end}} (or {{range .}} inside a with block).

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sdk/error.h"

namespace sdk::cli {

/// A field is a text or a list of texts; "with" takes an empty one as absent.
using TemplateValue = std::variant<std::string, std::vector<std::string>>;
using TemplateRecord = std::map<std::string, TemplateValue, std::less<>>;

/// Fills `tmpl` from `data`; a malformed template or an unknown field is an error.
Result<std::string> RenderTemplate(std::string_view tmpl, const TemplateRecord& data);

}  // namespace sdk::cli
