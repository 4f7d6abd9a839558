#pragma once
// Message templates: literal text with named placeholders {{.NAME}}.

#include <string>
#include <string_view>

#include "plugin/i18n/i18n.h"
#include "sdk/error.h"

namespace plugin::i18n {

class Template {
 public:
  /// Checks text. Every "{{" must open a placeholder of the form {{.NAME}},
  /// NAME being letters, digits and "_" not starting with a digit; anything
  /// else is an error naming the offending text.
  static sdk::Result<Template> Parse(std::string text);

  /// The text with every placeholder replaced by values[NAME] (names match
  /// case-sensitively); a name without a value gives "<no value>".
  std::string Fill(const Values& values) const;

 private:
  explicit Template(std::string text) : text_(std::move(text)) {}

  // The text as checked. Every start of the program builds a catalogue of
  // these, so the pieces are found again when filled rather than stored.
  std::string text_;
};

}  // namespace plugin::i18n
