#include "plugin/i18n/template.h"

#include <utility>

namespace plugin::i18n {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isName(std::string_view s) {
  if (s.empty() || !isNameStart(s.front())) return false;
  for (char c : s) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

// Walks text, handing each literal run to `literal` and each placeholder's
// name to `placeholder`. Returns the error for the first action that is not
// a placeholder; the callbacks may have run for what came before it.
template <class Literal, class Placeholder>
sdk::Status walk(std::string_view text, Literal&& literal, Placeholder&& placeholder) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      literal(text.substr(pos));
      break;
    }
    if (open > pos) literal(text.substr(pos, open - pos));

    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return sdk::Error("template: unclosed action in " + std::string(text));
    }
    const std::string_view action = text.substr(open + 2, close - open - 2);
    if (action.size() < 2 || action.front() != '.' || !isName(action.substr(1))) {
      return sdk::Error("template: unsupported action {{" + std::string(action) + "}} in " +
                        std::string(text));
    }
    placeholder(action.substr(1));
    pos = close + 2;
  }
  return std::nullopt;
}

}  // namespace

sdk::Result<Template> Template::Parse(std::string text) {
  auto ignore = [](std::string_view) {};
  if (auto err = walk(text, ignore, ignore)) return *err;
  return Template(std::move(text));
}

std::string Template::Fill(const Values& values) const {
  std::string out;
  // The text was checked when parsed, so the walk cannot fail here.
  (void)walk(
      text_, [&](std::string_view s) { out += s; },
      [&](std::string_view name) {
        auto it = values.find(std::string(name));
        out += it == values.end() ? std::string_view("<no value>") : std::string_view(it->second);
      });
  return out;
}

}  // namespace plugin::i18n
