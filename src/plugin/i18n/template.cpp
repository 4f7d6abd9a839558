#include "plugin/i18n/template.h"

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

}  // namespace

sdk::Result<Template> Template::Parse(std::string_view text) {
  Template t;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      t.pieces_.push_back({std::string(text.substr(pos)), false});
      break;
    }
    if (open > pos) t.pieces_.push_back({std::string(text.substr(pos, open - pos)), false});

    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return sdk::Error("template: unclosed action in " + std::string(text));
    }
    const std::string_view action = text.substr(open + 2, close - open - 2);
    if (action.size() < 2 || action.front() != '.' || !isName(action.substr(1))) {
      return sdk::Error("template: unsupported action {{" + std::string(action) + "}} in " +
                        std::string(text));
    }
    t.pieces_.push_back({std::string(action.substr(1)), true});
    pos = close + 2;
  }
  return t;
}

std::string Template::Fill(const Values& values) const {
  std::string out;
  for (const Piece& p : pieces_) {
    if (!p.placeholder) {
      out += p.text;
      continue;
    }
    auto it = values.find(p.text);
    out += it == values.end() ? std::string("<no value>") : it->second;
  }
  return out;
}

}  // namespace plugin::i18n
