/*
 * Parses a template text into a tree of nodes, then walks that tree against a record to build the
 * output. Parsing runs to its end before rendering starts, so a malformed template fails before a
 * field is looked up. Rendering carries a dot, which points at the record, at one text or at one
 * list; with and range blocks pass a new dot to their body. These pointers borrow from the
 * caller's data, which must stay unchanged during the call. An error in either stage ends the
 * work, and the partial output is dropped.
 */
#include "sdk/cli/template.h"


namespace sdk::cli {

namespace {

struct Node {
  enum class Kind { Text, Print, With, Range };
  Kind kind = Kind::Text;
  std::string text;  // literal text, or the field name ("" stands for the dot)
  // Filled for With and Range only, with the nodes up to their matching {{end}}.
  std::vector<Node> body;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// "." gives "", ".Name" gives "Name"; anything else is not a field reference.
bool parseField(std::string_view ref, std::string& field) {
  if (ref == ".") {
    field.clear();
    return true;
  }
  if (ref.size() < 2 || ref[0] != '.') return false;
  for (char c : ref.substr(1)) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  field = std::string(ref.substr(1));
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  Status Parse(std::vector<Node>& out) {
    bool sawEnd = false;
    if (auto err = parseList(out, sawEnd)) return err;
    if (sawEnd) return Error("template: unexpected {{end}}");
    return std::nullopt;
  }

 private:
  // Reads nodes until the source runs out or an {{end}} is met, and tells the caller which through
  // sawEnd. Nested calls share pos_, so an inner call leaves it just past its own {{end}} and the
  // outer one goes on from there: in "a{{with .X}}b{{end}}c" the inner call takes "b" and the
  // outer one then reads "c".
  Status parseList(std::vector<Node>& out, bool& sawEnd) {
    while (pos_ < src_.size()) {
      auto open = src_.find("{{", pos_);
      if (open == std::string_view::npos) open = src_.size();
      if (open > pos_)
        out.push_back(Node{Node::Kind::Text, std::string(src_.substr(pos_, open - pos_)), {}});
      if (open == src_.size()) {
        pos_ = open;
        break;
      }
      auto close = src_.find("}}", open + 2);
      if (close == std::string_view::npos) return Error("template: unclosed action");
      std::string_view action = trim(src_.substr(open + 2, close - open - 2));
      // Must move before the recursion below, which starts reading the block's body at this
      // position.
      pos_ = close + 2;

      if (action == "end") {
        sawEnd = true;
        return std::nullopt;
      }
      Node node;
      std::string_view ref = action;
      // The keyword counts only with a space after it. Any other action is tried as a field to
      // print, so "if .Name" ends in parseField, which refuses it for not starting with a dot.
      if (action.substr(0, 5) == "with ") {
        node.kind = Node::Kind::With;
        ref = trim(action.substr(5));
      } else if (action.substr(0, 6) == "range ") {
        node.kind = Node::Kind::Range;
        ref = trim(action.substr(6));
      } else {
        node.kind = Node::Kind::Print;
      }
      if (!parseField(ref, node.text)) {
        return Error("template: unsupported action {{" + std::string(action) + "}}");
      }
      if (node.kind != Node::Kind::Print) {
        bool bodyEnded = false;
        if (auto err = parseList(node.body, bodyEnded)) return err;
        if (!bodyEnded) return Error("template: missing {{end}}");
      }
      out.push_back(std::move(node));
    }
    return std::nullopt;
  }

  std::string_view src_;
  size_t pos_ = 0;
};

// What the dot stands for while rendering.
using Dot =
    std::variant<const TemplateRecord*, const std::string*, const std::vector<std::string>*>;

// An empty field gives the dot itself, whatever it holds. A named field needs the dot to be the
// record, so {{.Name}} inside {{with .Name}} is an error: the dot is a text there. The result
// points into the record's map and copies nothing.
Result<Dot> resolve(const std::string& field, const Dot& dot) {
  if (field.empty()) return dot;
  const auto* const* record = std::get_if<const TemplateRecord*>(&dot);
  if (record == nullptr) return Error("template: can't evaluate field " + field + " of a text");
  auto it = (*record)->find(field);
  if (it == (*record)->end()) return Error("template: can't evaluate field " + field);
  if (const auto* s = std::get_if<std::string>(&it->second)) return Dot{s};
  return Dot{&std::get<std::vector<std::string>>(it->second)};
}

// A record counts as present even when it has no fields.
bool truthy(const Dot& dot) {
  if (const auto* s = std::get_if<const std::string*>(&dot)) return !(*s)->empty();
  if (const auto* l = std::get_if<const std::vector<std::string>*>(&dot)) return !(*l)->empty();
  return true;
}

Status render(const std::vector<Node>& nodes, const Dot& dot, std::string& out) {
  for (const auto& node : nodes) {
    if (node.kind == Node::Kind::Text) {
      out += node.text;
      continue;
    }
    auto value = resolve(node.text, dot);
    if (!value) return value.error();
    switch (node.kind) {
      case Node::Kind::Print:
        if (const auto* s = std::get_if<const std::string*>(&*value)) {
          out += **s;
        } else if (const auto* l = std::get_if<const std::vector<std::string>*>(&*value)) {
          out += "[";
          // The space goes before each item but the first, so x and y print as [x y] and an empty
          // list as [].
          for (size_t i = 0; i < (*l)->size(); ++i) out += (i ? " " : "") + (**l)[i];
          out += "]";
        } else {
          return Error("template: cannot print a record");
        }
        break;
      case Node::Kind::With:
        if (truthy(*value)) {
          if (auto err = render(node.body, *value, out)) return err;
        }
        break;
      case Node::Kind::Range: {
        const auto* l = std::get_if<const std::vector<std::string>*>(&*value);
        if (l == nullptr) return Error("template: range needs a list");
        for (const auto& item : **l) {
          // The dot is the list's own string, not a copy. An empty list never gets here, so its
          // body is not rendered and errors in it do not show.
          if (auto err = render(node.body, Dot{&item}, out)) return err;
        }
        break;
      }
      case Node::Kind::Text:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> RenderTemplate(std::string_view tmpl, const TemplateRecord& data) {
  std::vector<Node> nodes;
  if (auto err = Parser(tmpl).Parse(nodes)) return *err;
  std::string out;
  if (auto err = render(nodes, Dot{&data}, out)) return *err;
  return out;
}

}  // namespace sdk::cli
