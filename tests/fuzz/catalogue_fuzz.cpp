// Message catalogue files. Loading reports rather than throws, and a loaded
// catalogue holds exactly the entries of the file, each translating to its
// filled text.

#include <nlohmann/json.hpp>

#include "fuzz.h"
#include "plugin/i18n/template.h"
#include "plugin/i18n/translator.h"

namespace fuzz {

// A rejected file is a normal outcome and only has to carry a message. An accepted one is parsed a
// second time with nlohmann::json, and the catalogue is compared with that reading entry by entry.
int FuzzCatalogue(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sdk::Result<plugin::i18n::Catalogue> catalogue = sdk::Error("not loaded");
  try {
    catalogue = plugin::i18n::ParseCatalogue(text);
  } catch (const std::exception& e) {
    throw Violation(std::string("loading a catalogue threw: ") + e.what());
  }
  if (!catalogue) {
    Check(!catalogue.error().Message().empty(), "a catalogue failure without a message");
    return 0;
  }

  // A loaded file is a JSON array of entries with distinct ids.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  // With exceptions turned off, malformed text parses to a discarded value, which is not an array
  // either, so accepted text that is not JSON also fails here.
  Check(doc.is_array(), "a catalogue was loaded from something that is not a JSON array");
  // Together with the count check in the loop this rules out repeated ids: a file listing "A"
  // twice has size 2, which a catalogue holding "A" once cannot match.
  Check(doc.size() == catalogue->size(), "the catalogue lost or gained entries");

  const plugin::i18n::Translator translate("xx_XX", *catalogue);
  for (const auto& entry : doc) {
    const auto& id = entry.at("id").get_ref<const std::string&>();
    const auto& translation = entry.at("translation").get_ref<const std::string&>();
    Check(catalogue->count(id) == 1, "an entry of the file is missing: " + id);
    auto parsed = plugin::i18n::Template::Parse(translation);
    Check(parsed.ok(), "a translation that does not parse was loaded: " + id);
    const std::string filled = parsed->Fill({});
    // An empty text is expected to fall back to the id, so {"id":"Empty","translation":""} must
    // translate to "Empty".
    Check(translate(id) == (filled.empty() ? id : filled), "the translation of " + id + " differs");
  }
  return 0;
}

std::vector<std::string> CatalogueSeeds() {
  return {
      R"([{"id":"AppDNE_APP","translation":"{{.APP}} does not exist in this space"},
{"id":"ASP.NET","translation":"ASP.NET"}])",
      R"([{"id":"Empty","translation":""},{"id":"Uni\u00e9","translation":"\u00e9t\u00e9 {{.X}}"}])",
      R"([{"id":"A","translation":"a"},{"id":"A","translation":"b"}])",
      R"([{"id":"A"},{"translation":"t"},{"id":1,"translation":"t"},{"id":"B","translation":null}])",
      R"([{"id":"A","translation":"{{.A"}])",
      R"([{"id":"A","translation":"x","extra":[1,2,{"n":1.5e3}]}])",
      R"({"id":"A","translation":"x"})",
      "[]",
  };
}

}  // namespace fuzz
