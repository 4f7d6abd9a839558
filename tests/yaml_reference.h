#pragma once
// What the streaming YAML check must agree with: libfyaml loading the first
// document of the text as a whole tree, then a walk of that tree for what a
// loader resolving it refuses (an alias to no anchor before it, nesting past
// the check's bound). Shared by the check's tests and its fuzz target.

#include <libfyaml.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yaml_reference {

inline constexpr int kMaxNesting = 512;

/// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
inline bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto b = [&](size_t i) { return at + i < text.size() ? uint8_t(text[at + i]) : 0; };
    const uint32_t lead = b(0);
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xC2 ? 0
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                          : lead < 0xF5 ? 4
                                        : 0;
    if (length == 0) return false;
    uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
      if ((b(i) & 0xC0) != 0x80) return false;
      code = (code << 6) | (b(i) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

/// The verdict of the tree-building load, or nothing for the texts the check
/// reads differently on purpose: those holding a NUL byte, starting with a
/// UTF-16 byte order mark or not well-formed UTF-8, which it refuses,
/// re-encodes or repairs before parsing.
inline std::optional<bool> TreeLoadAccepts(std::string_view text) {
  if (!text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr) return std::nullopt;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return std::nullopt;
  if (!IsUtf8(text)) return std::nullopt;

  fy_diag_cfg diagConfig;
  fy_diag_cfg_default(&diagConfig);
  diagConfig.fp = nullptr;
  diagConfig.output_fn = [](fy_diag*, void*, const char*, size_t) {};
  std::unique_ptr<fy_diag, void (*)(fy_diag*)> diag(fy_diag_create(&diagConfig), fy_diag_destroy);
  fy_parse_cfg config{};
  // Duplicate keys are the validator's business, not a syntax error.
  config.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE |
                                      FYPCF_DISABLE_DEPTH_LIMIT | FYPCF_ALLOW_DUPLICATE_KEYS);
  config.diag = diag.get();
  using Parser = std::unique_ptr<fy_parser, void (*)(fy_parser*)>;
  auto open = [&] {
    Parser parser(fy_parser_create(&config), fy_parser_destroy);
    fy_parser_set_string(parser.get(), text.empty() ? "" : text.data(), text.size());
    return parser;
  };

  // The loader builds and frees the tree recursively: a text nested past the
  // bound is refused from its events before any tree is built.
  Parser events = open();
  for (int nesting = 0;;) {
    fy_event* event = fy_parser_parse(events.get());
    if (event == nullptr) break;
    const fy_event_type type = event->type;
    fy_parser_event_free(events.get(), event);
    if (type == FYET_MAPPING_START || type == FYET_SEQUENCE_START) {
      if (++nesting > kMaxNesting) return false;
    } else if (type == FYET_MAPPING_END || type == FYET_SEQUENCE_END) {
      --nesting;
    } else if (type == FYET_DOCUMENT_END) {
      break;
    }
  }

  Parser parser = open();
  auto release = [&](fy_document* d) { fy_parse_document_destroy(parser.get(), d); };
  std::unique_ptr<fy_document, decltype(release)> document(fy_parse_load_document(parser.get()),
                                                           release);
  if (!document) return !fy_parser_get_stream_error(parser.get());

  // Document order: a node, then its children; a key, then its value.
  std::set<std::string> anchors;
  std::vector<std::pair<fy_node*, int>> pending;  // node, nesting of its parent
  pending.emplace_back(fy_document_root(document.get()), 0);
  while (!pending.empty()) {
    auto [node, nesting] = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    size_t length = 0;
    if (fy_node_is_alias(node)) {
      const char* name = fy_node_get_scalar(node, &length);
      if (!anchors.contains(std::string(name, length))) return false;
      continue;
    }
    if (fy_anchor* anchor = fy_node_get_anchor(node)) {
      const char* name = fy_anchor_get_text(anchor, &length);
      anchors.emplace(name, length);
    }
    const fy_node_type type = fy_node_get_type(node);
    if (type == FYNT_SCALAR) continue;
    if (++nesting > kMaxNesting) return false;
    std::vector<fy_node*> children;
    void* iterator = nullptr;
    if (type == FYNT_SEQUENCE) {
      while (fy_node* item = fy_node_sequence_iterate(node, &iterator)) children.push_back(item);
    } else {
      while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iterator)) {
        children.push_back(fy_node_pair_key(pair));
        children.push_back(fy_node_pair_value(pair));
      }
    }
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.emplace_back(*child, nesting);
    }
  }
  // The document ends where the next one or the stream's end begins: what
  // lies before that still belongs to it.
  for (;;) {
    fy_event* event = fy_parser_parse(parser.get());
    if (event == nullptr) return !fy_parser_get_stream_error(parser.get());
    const fy_event_type type = event->type;
    fy_parser_event_free(parser.get(), event);
    if (type != FYET_DOCUMENT_END) return true;
  }
}

}  // namespace yaml_reference
