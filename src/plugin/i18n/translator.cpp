#include "plugin/i18n/translator.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "sdk/plugin/json_text.h"

namespace plugin::i18n {

namespace {

// The catalogues we embed are one array of {"id": …, "translation": …}
// objects. Reading that shape directly costs a fraction of building a JSON
// tree, which matters at every start of the program. Anything else (other
// members, another order, a duplicate id, a malformed text) gives up, and the
// general reader below decides, so the result never differs.
class canonicalReader {
 public:
  explicit canonicalReader(std::string_view text) : s_(text) {}

  std::optional<Catalogue> Read() {
    Catalogue catalogue;
    if (!take('[')) return std::nullopt;
    if (take(']')) return finish(catalogue);
    do {
      std::string id, translation;
      if (!take('{') || !key("id") || !string(id) || !take(',') || !key("translation") ||
          !string(translation) || !take('}')) {
        return std::nullopt;
      }
      auto parsed = Template::Parse(std::move(translation));
      if (!parsed) return std::nullopt;
      // Our catalogues list their ids in order: each goes in at the end. A
      // repeated id adds nothing.
      const size_t before = catalogue.size();
      catalogue.emplace_hint(catalogue.end(), std::move(id), std::move(parsed).value());
      if (catalogue.size() == before) return std::nullopt;
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return finish(catalogue);
  }

 private:
  std::optional<Catalogue> finish(Catalogue& catalogue) {
    skipSpace();
    if (i_ != s_.size()) return std::nullopt;
    return std::move(catalogue);
  }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  // Skips blanks, then consumes `c` if it comes next.
  bool take(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool key(std::string_view name) {
    std::string got;
    return string(got) && got == name && take(':');
  }
  // A JSON string of printable ASCII and the short escapes; anything else
  // (\u escapes, bytes past ASCII) gives up.
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) return false;  // the general reader checks UTF-8
      if (c != '\\') {
        // A run of plain characters goes in at once.
        const size_t end = sdk::plugin::PlainJSONRunEnd(s_, i_ + 1);
        out.append(s_.substr(i_, end - i_));
        i_ = end;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

sdk::Result<Catalogue> ParseCatalogue(std::string_view json) {
  if (auto catalogue = canonicalReader(json).Read()) return std::move(*catalogue);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    // Malformed text, or a number too large for a double (1e999).
    return sdk::Error(e.what());
  }
  if (!doc.is_array()) return sdk::Error("a catalogue must be a JSON array");

  Catalogue catalogue;
  for (const auto& entry : doc) {
    if (!entry.is_object()) return sdk::Error("a catalogue entry must be an object");
    auto id = entry.find("id");
    auto translation = entry.find("translation");
    if (id == entry.end() || !id->is_string()) {
      return sdk::Error("a catalogue entry has no text \"id\"");
    }
    const auto& name = id->get_ref<const std::string&>();
    if (translation == entry.end() || !translation->is_string()) {
      return sdk::Error("the translation of " + name + " is not a text");
    }
    auto parsed = Template::Parse(translation->get_ref<const std::string&>());
    if (!parsed) return parsed.error();
    if (!catalogue.emplace(name, std::move(parsed).value()).second) {
      return sdk::Error("the id " + name + " appears twice");
    }
  }
  return catalogue;
}

std::string Translator::operator()(std::string_view id, const Values& values) const {
  std::string text;
  if (auto it = catalogue_.find(id); it != catalogue_.end()) {
    text = it->second.Fill(values);
  } else if (id.find("{{") == std::string_view::npos) {
    text = id;
  } else if (auto parsed = Template::Parse(std::string(id)); parsed) {
    text = parsed->Fill(values);
  } else {
    text = parsed.error().Message();
  }
  return text.empty() ? std::string(id) : text;
}

}  // namespace plugin::i18n
