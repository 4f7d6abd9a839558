#include "plugin/i18n/i18n.h"

#include "plugin/i18n/locale.h"

namespace plugin::i18n {
namespace {

// Until start-up fixes it, T answers with the ids themselves. Never
// destroyed: texts may still be asked for while the program ends, and freeing
// a catalogue at exit is work for nothing.
Translator& current() {
  static Translator& translator = *new Translator;
  return translator;
}

}  // namespace

void SetT(Translator translator) { current() = std::move(translator); }

std::string T(std::string_view id) { return current()(id); }

std::string T(std::string_view id, const Values& values) { return current()(id, values); }

bool InitWithLocaleForTesting(std::string_view locale) {
  auto translator = initWithLocale(locale);
  if (!translator) return false;
  SetT(std::move(translator).value());
  return true;
}

}  // namespace plugin::i18n
