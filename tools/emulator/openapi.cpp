/*
 * Turns the text of an API description, JSON or YAML, into one ordered JSON tree, then checks that
 * tree or lists its operations. Both kinds of input end in the same tree, so the later steps don't
 * depend on the format. The check and the listing each walk the paths on their own and need no
 * particular order between them, but they share the method table and the rule for deriving a name.
 * Syntax errors and findings come back as values in the results, not as exceptions.
 */
#include "openapi.h"

#include <libfyaml.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>

namespace emulator {

using nlohmann::ordered_json;

namespace {

// Keys are matched exactly, in lower case. Within a path, operations are visited in this order and
// not in the document's, which also decides which of two equal names gets a number.
const char* const kMethods[] = {"get",     "put",  "post",  "delete",
                                "options", "head", "patch", "trace"};

// Aliases can make a YAML graph refer to itself; a bound keeps the walk finite.
constexpr int kMaxDepth = 200;

// Gives a plain scalar the JSON type its spelling suggests: 12 becomes an integer, 1e3 a
// floating-point number, and an empty value null. So an unquoted "version: 1.0" becomes a number
// and later fails the string check, while 3.0.3 matches neither number pattern and stays text.
ordered_json scalarToJson(fy_node* node) {
  size_t length = 0;
  const char* chars = fy_node_get_scalar(node, &length);
  const std::string text = chars == nullptr ? std::string() : std::string(chars, length);
  if (fy_node_get_style(node) != FYNS_PLAIN) return text;  // quoted or block: always a string
  static const std::regex integer(R"([-+]?[0-9]+)");
  static const std::regex real(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return nullptr;
  }
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  try {
    // Leading zeros are read as decimal, so 010 gives 10. A 20-digit integer overflows, throws and
    // is kept as text; it does not fall back to a floating-point value.
    if (std::regex_match(text, integer)) return std::stoll(text);
    if (std::regex_match(text, real)) return std::stod(text);
  } catch (const std::exception&) {
    // out of range: keep the text
  }
  return text;
}

// A key that is itself a collection, written as YAML on one line.
std::string keyText(fy_node* key) {
  // JSON keys are strings, so a scalar key keeps its spelling whatever its type: the response code
  // 200 becomes "200". A missing key becomes the empty string.
  if (key == nullptr) return "";
  if (fy_node_get_type(key) == FYNT_SCALAR) {
    size_t length = 0;
    const char* chars = fy_node_get_scalar(key, &length);
    return chars == nullptr ? std::string() : std::string(chars, length);
  }
  // The emitter hands over a string allocated with malloc, hence free as the deleter.
  std::unique_ptr<char, void (*)(void*)> text(
      fy_emit_node_to_string(key, static_cast<fy_emitter_cfg_flags>(FYECF_MODE_FLOW_ONELINE)),
      std::free);
  return text ? std::string(text.get()) : std::string();
}

// Copies the node and all below it into JSON. An alias is replaced by a full copy of its target
// and costs one level of depth itself, so a list that contains its own alias climbs two levels per
// turn until the bound throws.
ordered_json yamlToJson(fy_node* node, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("the document nests too deeply");
  if (node == nullptr) return nullptr;
  if (fy_node_is_alias(node)) {
    fy_node* target = fy_node_resolve_alias(node);
    if (target == nullptr) throw std::runtime_error("an alias names no anchor");
    return yamlToJson(target, depth + 1);
  }
  // Starts as null and is advanced by the iterate calls, which return null at the end.
  void* iterator = nullptr;
  switch (fy_node_get_type(node)) {
    case FYNT_SCALAR:
      return scalarToJson(node);
    case FYNT_SEQUENCE: {
      ordered_json out = ordered_json::array();
      while (fy_node* item = fy_node_sequence_iterate(node, &iterator)) {
        out.push_back(yamlToJson(item, depth + 1));
      }
      return out;
    }
    case FYNT_MAPPING: {
      ordered_json out = ordered_json::object();
      while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iterator)) {
        // Duplicate keys get through the parser by its flags; here the later value replaces the
        // earlier one but keeps the first one's position.
        out[keyText(fy_node_pair_key(pair))] = yamlToJson(fy_node_pair_value(pair), depth + 1);
      }
      return out;
    }
  }
  return nullptr;
}

// The first document of the text as JSON; the parser's first message on failure.
ordered_json loadYaml(const std::string& text) {
  std::string message;
  fy_diag_cfg diagConfig;
  fy_diag_cfg_default(&diagConfig);
  diagConfig.fp = nullptr;
  diagConfig.user = &message;
  diagConfig.show_source = false;
  // The library calls this for each message, and only the first is kept, as the ones after it are
  // often consequences. The lambda must capture nothing to convert to a C function pointer, so the
  // string travels through the user pointer.
  diagConfig.output_fn = [](fy_diag*, void* user, const char* buf, size_t len) {
    auto& first = *static_cast<std::string*>(user);
    if (first.empty()) first.assign(buf, len);
  };
  // The order of the declarations matters: destruction runs backwards, so the document goes first
  // while its parser still exists, then the parser, then the diagnostics object it reports to.
  std::unique_ptr<fy_diag, void (*)(fy_diag*)> diag(fy_diag_create(&diagConfig), fy_diag_destroy);
  fy_parse_cfg config{};
  config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                                                 FYPCF_JSON_NONE | FYPCF_ALLOW_DUPLICATE_KEYS);
  config.diag = diag.get();
  std::unique_ptr<fy_parser, void (*)(fy_parser*)> parser(fy_parser_create(&config),
                                                          fy_parser_destroy);
  if (!diag || !parser) throw std::bad_alloc();
  fy_parser_set_string(parser.get(), text.c_str(), text.size());
  auto release = [&](fy_document* d) { fy_parse_document_destroy(parser.get(), d); };
  std::unique_ptr<fy_document, decltype(release)> document(fy_parse_load_document(parser.get()),
                                                           release);
  // A null document alone is no error: blank text holds no document and yields JSON null, which
  // CheckDocument then reports as a wrong type at the root.
  if (fy_parser_get_stream_error(parser.get())) {
    // The "." of the pattern below does not match a line break, so a trailing one would make the
    // whole match fail and lose the line and column.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    // "<input name>:LINE:COLUMN: error: TEXT": the input's name is an address.
    static const std::regex located(R"(^<[^>]*>:([0-9]+):([0-9]+): error: (.*)$)");
    std::smatch m;
    if (std::regex_match(message, m, located)) {
      throw std::runtime_error("YAML error at line " + m[1].str() + ", column " + m[2].str() +
                               ": " + m[3].str());
    }
    throw std::runtime_error("YAML error: " + message);
  }
  return document ? yamlToJson(fy_document_root(document.get()), 0) : ordered_json(nullptr);
}

// Escapes a key for use as one step of a JSON Pointer, so its slashes are not taken for
// separators: "/pets/{id}" becomes "~1pets~1{id}".
std::string pointerEscape(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A missing key and a value of another type are told apart as "required" and "type". An empty
// string passes.
void requireString(const ordered_json& object, const std::string& key, const std::string& at,
                   Verdict& verdict) {
  if (!object.contains(key)) {
    verdict.errors.push_back({at + "/" + key, "required"});
  } else if (!object.at(key).is_string()) {
    verdict.errors.push_back({at + "/" + key, "type"});
  }
}

// "openapi" wins when both keys are present, and "swagger" is then not looked at. "3.0.3" passes
// and "3.0" fails, since three parts are needed; text after the third is allowed. With neither
// key, the error names "/openapi".
void checkVersion(const ordered_json& root, Verdict& verdict) {
  if (root.contains("openapi")) {
    const auto& v = root.at("openapi");
    static const std::regex three(R"(3\.[0-9]+\.[0-9]+.*)");
    if (!v.is_string()) {
      verdict.errors.push_back({"/openapi", "type"});
    } else if (!std::regex_match(v.get<std::string>(), three)) {
      verdict.errors.push_back({"/openapi", "pattern"});
    }
  } else if (root.contains("swagger")) {
    const auto& v = root.at("swagger");
    if (!v.is_string()) {
      verdict.errors.push_back({"/swagger", "type"});
    } else if (v.get<std::string>() != "2.0") {
      verdict.errors.push_back({"/swagger", "enum"});
    }
  } else {
    verdict.errors.push_back({"/openapi", "required"});
  }
}

std::string capitalized(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

// Letters and digits of the text, words joined in camel case: "list-pets" -> "listPets".
std::string identifier(const std::string& text) {
  std::string out;
  bool upper = false;
  for (unsigned char c : text) {
    // Bytes outside ASCII count as separators, whatever the locale says of them.
    if (std::isalnum(c) && c < 0x80) {
      // Leading separators don't raise the first letter: "-list" gives "list", not "List".
      out.push_back(upper && !out.empty() ? static_cast<char>(std::toupper(c))
                                          : static_cast<char>(c));
      upper = false;
    } else {
      upper = true;
    }
  }
  // A name must not begin with a digit: "2pets" becomes "op2pets". Text without letters or digits
  // stays empty, and callers have to allow for that.
  if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(0, "op");
  return out;
}

// Builds a name from the method and the path's segments, with "By" before a parameter. For "get"
// and "/pets/{petId}" the empty segment before the first slash adds nothing, "pets" adds "Pets"
// and "{petId}" adds "ByPetId", giving "getPetsByPetId".
std::string derivedName(const std::string& method, const std::string& path) {
  std::string name = method;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment.size() > 2 && segment.front() == '{' && segment.back() == '}') {
      name += "By" + capitalized(identifier(segment.substr(1, segment.size() - 2)));
    } else {
      name += capitalized(identifier(segment));
    }
    start = end + 1;
  }
  return identifier(name);
}

}  // namespace

ParsedDocument ParseDocument(const std::string& text) {
  ParsedDocument parsed;
  std::size_t first = text.find_first_not_of(" \t\r\n");
  // The first character that isn't blank picks the parser, so a YAML document written in flow
  // style with a leading brace is held to strict JSON.
  if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
    try {
      parsed.root = ordered_json::parse(text);
    } catch (const ordered_json::parse_error& e) {
      parsed.error = e.what();
    }
    return parsed;
  }
  try {
    parsed.root = loadYaml(text);
  } catch (const std::exception& e) {
    parsed.error = e.what();
  }
  return parsed;
}

// Collects findings instead of stopping at the first, each with a JSON Pointer to its place. It
// returns early only where there is nothing further to walk: a root that is no object, or "paths"
// missing or of the wrong type.
Verdict CheckDocument(const ordered_json& root) {
  Verdict verdict;
  if (!root.is_object()) {
    verdict.errors.push_back({"/", "type"});
    return verdict;
  }
  checkVersion(root, verdict);

  if (!root.contains("info")) {
    verdict.errors.push_back({"/info", "required"});
  } else if (!root.at("info").is_object()) {
    verdict.errors.push_back({"/info", "type"});
  } else {
    requireString(root.at("info"), "title", "/info", verdict);
    requireString(root.at("info"), "version", "/info", verdict);
  }

  if (!root.contains("paths")) {
    verdict.errors.push_back({"/paths", "required"});
    return verdict;
  }
  const auto& paths = root.at("paths");
  if (!paths.is_object()) {
    verdict.errors.push_back({"/paths", "type"});
    return verdict;
  }
  std::size_t operations = 0;
  std::set<std::string> operationIds;
  for (const auto& [path, item] : paths.items()) {
    std::string at = "/paths/" + pointerEscape(path);
    // A path without its leading slash is reported, yet its operations are still checked.
    if (path.empty() || path[0] != '/') verdict.errors.push_back({at, "pattern"});
    if (!item.is_object()) {
      verdict.errors.push_back({at, "type"});
      continue;
    }
    for (const char* method : kMethods) {
      if (!item.contains(method)) continue;
      const auto& op = item.at(method);
      std::string opAt = at + "/" + method;
      // Counted before its type is checked, so a malformed operation doesn't also bring the
      // warning that there are none.
      ++operations;
      if (!op.is_object()) {
        verdict.errors.push_back({opAt, "type"});
        continue;
      }
      if (!op.contains("responses")) {
        verdict.errors.push_back({opAt + "/responses", "required"});
      } else if (!op.at("responses").is_object() || op.at("responses").empty()) {
        verdict.errors.push_back({opAt + "/responses", "minProperties"});
      }
      if (!op.contains("operationId")) {
        std::string upper = method;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        verdict.warnings.push_back(upper + " " + path + " has no operationId; the SDK calls it " +
                                   derivedName(method, path));
      } else if (!op.at("operationId").is_string()) {
        // The insert fails on an id already seen, so the error lands on the second use and not the
        // first. Ids are compared as written: "list-pets" and "listPets" both pass here.
        verdict.errors.push_back({opAt + "/operationId", "type"});
      } else if (!operationIds.insert(op.at("operationId").get<std::string>()).second) {
        verdict.errors.push_back({opAt + "/operationId", "uniqueItems"});
      }
    }
  }
  if (operations == 0) verdict.warnings.push_back("The document defines no operations");
  return verdict;
}

// Doesn't rely on CheckDocument having passed: parts of the wrong type are skipped, and a document
// without usable paths gives an empty list.
std::vector<Operation> OperationsOf(const ordered_json& root) {
  std::vector<Operation> out;
  if (!root.is_object() || !root.contains("paths") || !root.at("paths").is_object()) return out;
  std::set<std::string> used;
  for (const auto& [path, item] : root.at("paths").items()) {
    if (!item.is_object()) continue;
    for (const char* method : kMethods) {
      if (!item.contains(method) || !item.at(method).is_object()) continue;
      const auto& op = item.at(method);
      Operation operation{method, path, "", ""};
      if (op.contains("operationId") && op.at("operationId").is_string()) {
        // An id made only of punctuation comes out empty here and is then named from the method
        // and path, like a missing one.
        operation.name = identifier(op.at("operationId").get<std::string>());
      }
      if (operation.name.empty()) operation.name = derivedName(method, path);
      if (operation.name.empty()) operation.name = "operation";
      std::string base = operation.name;
      // Different ids can shorten to the same name, so repeats are numbered from 2: "list-pets"
      // and "listPets" become listPets and listPets2. The loop goes on until the insert succeeds,
      // which also steps over a numbered name already taken.
      for (int n = 2; !used.insert(operation.name).second; ++n) {
        operation.name = base + std::to_string(n);
      }
      if (op.contains("summary") && op.at("summary").is_string()) {
        operation.summary = op.at("summary").get<std::string>();
      }
      out.push_back(std::move(operation));
    }
  }
  return out;
}

}  // namespace emulator
