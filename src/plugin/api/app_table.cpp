#include "plugin/api/app_table.h"

#include <cstddef>

#include "plugin/i18n/i18n.h"
#include "sdk/terminal/color.h"

namespace plugin::api {
namespace {

using i18n::T;
using sdk::terminal::ColorizeBold;

constexpr sdk::terminal::Color kRed = 31;
constexpr sdk::terminal::Color kGreen = 32;
constexpr sdk::terminal::Color kMagenta = 35;

constexpr size_t kLongName = 30;
constexpr size_t kShortName = 26;

struct RuntimeRule {
  const char* lower;
  const char* capitalised;
  const char* label;
};

// Tested in this order; the first match wins, so "mongodb" reads as GO.
constexpr RuntimeRule kRuntimes[] = {
    {"swift", "Swift", "Swift"},    {"java", "Java", "Java"}, {"node", "Node", "Node"},
    {".net", ".NET", "ASP.NET"},    {"go", "Go", "GO"},       {"php", "Php", "PHP"},
    {"python", "Python", "Python"}, {"ruby", "Ruby", "Ruby"}, {"tomcat", "Tomcat", "Tomcat"},
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string getRuntime(const std::string& detectedBuildpack, const std::string& buildpack) {
  // Only one text is examined: a set buildpack that matches nothing is not
  // second-guessed by the detected one.
  const std::string& examined = buildpack.empty() ? detectedBuildpack : buildpack;
  if (!examined.empty()) {
    for (const RuntimeRule& rule : kRuntimes) {
      if (examined.find(rule.lower) != std::string::npos ||
          examined.find(rule.capitalised) != std::string::npos) {
        return T(rule.label);
      }
    }
  }
  return ColorizeBold(T("Unknown"), kRed);
}

std::string getColorizedState(const std::string& state) {
  if (state == "STOPPED") return ColorizeBold(T("STOPPED"), kMagenta);
  if (state == "STARTED") return ColorizeBold(T("STARTED"), kGreen);
  return ColorizeBold(T("UNKNOWN"), kRed);
}

std::string getCharacter(bool isValid) {
  return isValid ? ColorizeBold("\u2713", kGreen) : ColorizeBold("X", kMagenta);
}

std::string shortenedAppName(const std::string& name) {
  if (name.size() < kLongName) return name;
  // The cut moves back to the start of a character it would split (at most
  // three bytes), so the table never shows a broken character.
  size_t cut = kShortName;
  while (cut > kShortName - 3 && isContinuationByte(name[cut])) --cut;
  if (isContinuationByte(name[cut])) cut = kShortName;
  return name.substr(0, cut) + "...";
}

}  // namespace plugin::api
