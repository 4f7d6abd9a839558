#pragma once
// One locale's catalogue and the translation over it.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "plugin/i18n/i18n.h"
#include "plugin/i18n/template.h"
#include "sdk/error.h"

namespace plugin::i18n {

/// Message id to its parsed text.
using Catalogue = std::map<std::string, Template, std::less<>>;

/// Reads a catalogue file: a JSON array of {"id": text, "translation": text}
/// objects. Fails on malformed JSON, a missing or non-text field, a repeated id
/// or a translation that is not a well-formed template.
sdk::Result<Catalogue> ParseCatalogue(std::string_view json);

class Translator {
 public:
  /// No catalogue: every id stands for itself.
  Translator() = default;
  Translator(std::string language, Catalogue catalogue)
      : language_(std::move(language)), catalogue_(std::move(catalogue)) {}

  /// The locale whose catalogue this is (en_US, ...); empty without one.
  const std::string& Language() const { return language_; }

  /// The id's text with its placeholders filled. An id without an entry is its
  /// own template; an empty result gives the id back.
  std::string operator()(std::string_view id, const Values& values = {}) const;

 private:
  std::string language_;
  Catalogue catalogue_;
};

}  // namespace plugin::i18n
