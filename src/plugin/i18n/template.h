#pragma once
// Message templates: literal text with named placeholders {{.NAME}}.

#include <string>
#include <string_view>
#include <vector>

#include "plugin/i18n/i18n.h"
#include "sdk/error.h"

namespace plugin::i18n {

class Template {
 public:
  /// Parses text. Every "{{" must open a placeholder of the form {{.NAME}},
  /// NAME being letters, digits and "_" not starting with a digit; anything
  /// else is an error naming the offending text.
  static sdk::Result<Template> Parse(std::string_view text);

  /// The text with every placeholder replaced by values[NAME] (names match
  /// case-sensitively); a name without a value gives "<no value>".
  std::string Fill(const Values& values) const;

 private:
  struct Piece {
    std::string text;  // literal text, or the placeholder's name
    bool placeholder = false;
  };
  std::vector<Piece> pieces_;
};

}  // namespace plugin::i18n
