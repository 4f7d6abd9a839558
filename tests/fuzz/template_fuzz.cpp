// Message templates and the values that fill them. Parsing reports rather
// than throws; a parsed template gives its own text back when every
// placeholder is filled with its own source, and a text without "{{" is
// literal.

#include "fuzz.h"
#include "plugin/i18n/template.h"
#include "plugin/i18n/translator.h"

namespace fuzz {
namespace {

using plugin::i18n::Template;
using plugin::i18n::Values;

bool isNameChar(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

// Every "{{.NAME}}" in the text, each filled with itself.
Values placeholdersAsThemselves(std::string_view text) {
  Values values;
  for (size_t open = text.find("{{."); open != std::string_view::npos;
       open = text.find("{{.", open + 1)) {
    size_t end = open + 3;
    while (end < text.size() && isNameChar(text[end], end == open + 3)) ++end;
    if (end == open + 3 || text.substr(end, 2) != "}}") continue;
    const std::string name(text.substr(open + 3, end - open - 3));
    values[name] = "{{." + name + "}}";
  }
  return values;
}

}  // namespace

int FuzzTemplate(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view text = input.substr(0, cut);

  Values given;
  if (cut != std::string_view::npos) {
    std::string_view rest = input.substr(cut + 1);
    while (!rest.empty()) {
      const size_t nameEnd = rest.find('\0');
      const std::string_view name = rest.substr(0, nameEnd);
      rest = nameEnd == std::string_view::npos ? std::string_view() : rest.substr(nameEnd + 1);
      const size_t valueEnd = rest.find('\0');
      given[std::string(name)] = std::string(rest.substr(0, valueEnd));
      rest = valueEnd == std::string_view::npos ? std::string_view() : rest.substr(valueEnd + 1);
    }
  }

  auto parsed = Template::Parse(std::string(text));
  const bool literal = text.find("{{") == std::string_view::npos;
  if (!parsed) {
    Check(!literal, "a text without \"{{\" failed to parse: " + parsed.error().Message());
    Check(!parsed.error().Message().empty(), "a parse failure without a message");
  } else {
    const std::string filled = parsed->Fill(given);
    if (literal) Check(filled == text, "a literal text changed when filled");
    Check(parsed->Fill(placeholdersAsThemselves(text)) == text,
          "filling each placeholder with its own source does not give the text back");
    Check(parsed->Fill({}).find("{{") == std::string::npos,
          "a template filled without values still holds \"{{\"");

    // The translation of an id whose catalogue entry is this text.
    plugin::i18n::Catalogue catalogue;
    catalogue.emplace("id", *parsed);
    const plugin::i18n::Translator translate("xx_XX", std::move(catalogue));
    const std::string translated = translate("id", given);
    Check(translated == (filled.empty() ? "id" : filled),
          "the translation differs from the filled template");
  }

  // An id without a catalogue entry is its own template.
  const std::string own = plugin::i18n::Translator()(text, given);
  Check(!own.empty() || text.empty(), "an id translated to nothing");
  return 0;
}

std::vector<std::string> TemplateSeeds() {
  using namespace std::string_literals;
  return {
      "{{.APP}} does not exist in this space"s,
      "There was an error getting '{{.APPNAME}}'s' URI and OpenAPI URL. \n{{.ERROR}}\0APPNAME\0shop\0ERROR\0{{.APPNAME}}"s,
      "{{.A}}{{.B_2}}{{._c}}\0A\0\0B_2\0x"s,
      "literal } and }} and { alone"s,
      "{{.}} {{ .A }} {{A}} {{.1A}} {{.A"s,
      "{{{.A}}}\0A\0a"s,
      "\xff\xfe{{.X}}\x80\0X\0\xc3\xa9"s,
  };
}

}  // namespace fuzz
