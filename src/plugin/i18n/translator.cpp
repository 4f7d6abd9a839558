#include "plugin/i18n/translator.h"

#include <nlohmann/json.hpp>

namespace plugin::i18n {

sdk::Result<Catalogue> ParseCatalogue(std::string_view json) {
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
  } else if (auto parsed = Template::Parse(id); parsed) {
    text = parsed->Fill(values);
  } else {
    text = parsed.error().Message();
  }
  return text.empty() ? std::string(id) : text;
}

}  // namespace plugin::i18n
