#include "plugin/utils/yaml_check.h"

#include <libfyaml.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

namespace plugin::utils {

namespace {

// Tree-building readers give up on nesting this deep, and no real document
// comes near it.
constexpr int kMaxNesting = 512;

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// YAML tells its encoding by the first bytes: a byte order mark, or the zero
// bytes an ASCII character leaves in a wider encoding.
Encoding detectEncoding(std::string_view text) {
  auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; };
  const bool four = text.size() >= 4;
  if (four && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return Encoding::kUtf32Be;
  if (four && at(0) == 0 && at(1) == 0 && at(2) == 0) return Encoding::kUtf32Be;
  if (four && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return Encoding::kUtf32Le;
  if (four && at(1) == 0 && at(2) == 0 && at(3) == 0) return Encoding::kUtf32Le;
  if (at(0) == 0xFE && at(1) == 0xFF) return Encoding::kUtf16Be;
  if (at(0) == 0 && text.size() >= 2) return Encoding::kUtf16Be;
  if (at(0) == 0xFF && at(1) == 0xFE) return Encoding::kUtf16Le;
  if (at(1) == 0 && text.size() >= 2) return Encoding::kUtf16Le;
  return Encoding::kUtf8;
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The parser reads UTF-8 only: a text in UTF-16 or UTF-32 is rewritten as
// UTF-8 first (such documents are rare, so the copy is too). Nothing when the
// bytes are not a whole number of well-formed code units.
std::optional<std::string> toUtf8(std::string_view text, Encoding encoding) {
  const bool wide = encoding == Encoding::kUtf32Le || encoding == Encoding::kUtf32Be;
  const bool little = encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf32Le;
  const size_t unit = wide ? 4 : 2;
  if (text.size() % unit != 0) return std::nullopt;
  auto read = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < unit; ++i) {
      const uint32_t byte = static_cast<unsigned char>(text[at + (little ? unit - 1 - i : i)]);
      value = (value << 8) | byte;
    }
    return value;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); at += unit) {
    uint32_t c = read(at);
    if (!wide && c >= 0xD800 && c <= 0xDBFF) {
      at += unit;
      if (at >= text.size()) return std::nullopt;
      const uint32_t low = read(at);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return std::nullopt;
    }
    appendUtf8(out, c);
  }
  return out;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Where the text is not well-formed UTF-8, a copy with each stray byte
// replaced by U+FFFD, as YAML readers decode it; nothing when it is well-formed
// (nearly always, so nearly never a copy). The parser must never see such a
// byte: in a directive it makes it loop forever.
std::optional<std::string> repairUtf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = utf8SequenceLength(text.substr(at));
    if (length == 0) break;
    at += length;
  }
  if (at == text.size()) return std::nullopt;
  std::string out(text.substr(0, at));
  out.reserve(text.size() + 16);
  while (at < text.size()) {
    const size_t length = utf8SequenceLength(text.substr(at));
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

void discardDiagnostic(fy_diag*, void*, const char*, size_t) {}

struct DiagFree {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserFree {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

std::string tokenText(fy_token* token) {
  size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text == nullptr ? std::string() : std::string(text, length);
}

// Walks the events of the first document: the parser itself rejects syntax
// errors and bad directives; aliases and nesting are checked here, as a
// loader building the tree would. Nothing is kept but the anchor names.
bool firstDocumentIsWellFormed(std::string_view text) {
  fy_diag_cfg diagConfig;
  fy_diag_cfg_default(&diagConfig);
  diagConfig.fp = nullptr;  // a verdict is all we need: no message on stderr
  diagConfig.output_fn = discardDiagnostic;
  std::unique_ptr<fy_diag, DiagFree> diag(fy_diag_create(&diagConfig));
  if (!diag) throw std::bad_alloc();

  fy_parse_cfg config{};
  config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                                                 FYPCF_JSON_NONE | FYPCF_DISABLE_DEPTH_LIMIT);
  config.diag = diag.get();
  std::unique_ptr<fy_parser, ParserFree> parser(fy_parser_create(&config));
  if (!parser) throw std::bad_alloc();
  if (fy_parser_set_string(parser.get(), text.empty() ? "" : text.data(), text.size()) != 0) {
    throw std::bad_alloc();
  }

  std::unordered_set<std::string> anchors;
  int depth = 0;
  bool documentEnded = false;
  for (;;) {
    auto release = [&](fy_event* e) { fy_parser_event_free(parser.get(), e); };
    std::unique_ptr<fy_event, decltype(release)> event(fy_parser_parse(parser.get()), release);
    if (!event) return !fy_parser_get_stream_error(parser.get());
    fy_token* anchor = nullptr;
    switch (event->type) {
      case FYET_STREAM_END:
        return true;
      case FYET_DOCUMENT_START:
        // The parser has read the token after the first document's end: a
        // stray token there still counts against it, the rest does not.
        if (documentEnded) return true;
        break;
      case FYET_DOCUMENT_END:
        documentEnded = true;
        break;
      case FYET_ALIAS:
        // An alias names a node anchored before it (possibly one it lies in).
        if (!anchors.contains(tokenText(event->alias.anchor))) return false;
        break;
      case FYET_SCALAR:
        anchor = event->scalar.anchor;
        break;
      case FYET_MAPPING_START:
        anchor = event->mapping_start.anchor;
        if (++depth > kMaxNesting) return false;
        break;
      case FYET_SEQUENCE_START:
        anchor = event->sequence_start.anchor;
        if (++depth > kMaxNesting) return false;
        break;
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END:
        --depth;
        break;
      default:
        break;
    }
    if (anchor != nullptr) anchors.insert(tokenText(anchor));
  }
}

}  // namespace

bool YamlIsWellFormed(std::string_view text) {
  std::optional<std::string> converted;
  const Encoding encoding = detectEncoding(text);
  if (encoding != Encoding::kUtf8) {
    converted = toUtf8(text, encoding);
    if (!converted) return false;
    text = *converted;
  } else if ((converted = repairUtf8(text))) {
    text = *converted;
  }
  // No YAML character is NUL; binary data is not YAML (and the parser would
  // take a NUL for the end of the text).
  if (!text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  return firstDocumentIsWellFormed(text);
}

}  // namespace plugin::utils
