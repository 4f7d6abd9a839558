/*
 * Turns a name into a folded form in which spellings that the tables treat as equal come out as
 * the same bytes. The text is decoded into units, each code point is replaced by its folded
 * sequence, runs of combining marks are put in canonical order, and the result is encoded as UTF-8
 * again. Bytes that are not valid UTF-8 travel through as raw units and come out unchanged, so no
 * input is refused.
 */
#include "sdk/platform/name_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace sdk::platform {
namespace {

// Maps a code point to `length` consecutive elements of kFoldPool. Entries must ascend by
// codePoint, as fold finds them by binary search.
struct FoldEntry {
  char32_t codePoint;
  std::uint16_t start;  // in kFoldPool
  std::uint8_t length;
};

// Also searched by binary search, so sorted by codePoint; a code point without an entry counts as
// class 0.
struct CombiningClass {
  char32_t codePoint;
  std::uint8_t value;
};

#include "sdk/platform/name_folding_table.inc"

// A code point, or a byte that is not UTF-8, kept as it is.
struct Unit {
  // The flag keeps the stray byte 0xE9 apart from the code point U+00E9, which have the same value
  // here.
  char32_t value;
  bool rawByte;
};

std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length. A continuation byte, or one from 0xF8 up,
    // gives 0 and is kept raw.
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    // Tested before the loop, so that a sequence cut off by the end of the text is never read past
    // it.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80, for example, decodes to 0, below the 0x80 that two bytes must reach, and so becomes
    // two raw units.
    valid = valid && cp >= kSmallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      out.push_back({lead, true});
      // Steps over one byte, not the claimed length, so a good character after a broken lead is
      // still decoded: C3 41 gives raw C3, then "A".
      ++i;
      continue;
    }
    out.push_back({cp, false});
    i += length;
  }
  return out;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::uint8_t combiningClass(const Unit& unit) {
  // Class 0 makes a raw byte a boundary that marks are not sorted across.
  if (unit.rawByte) return 0;
  const auto* end = std::end(kCombiningClasses);
  const auto* found = std::lower_bound(
      std::begin(kCombiningClasses), end, unit.value,
      [](const CombiningClass& entry, char32_t cp) { return entry.codePoint < cp; });
  return found != end && found->codePoint == unit.value ? found->value : 0;
}

// Appends the folded form of one code point.
void fold(char32_t cp, std::vector<Unit>& out) {
  // Hangul syllables decompose by their algorithm (no letters of theirs
  // have case).
  constexpr char32_t kSyllables = 0xAC00, kLeads = 0x1100, kVowels = 0x1161, kTrails = 0x11A7;
  constexpr char32_t kVowelCount = 21, kTrailCount = 28, kCount = 11172;
  if (cp >= kSyllables && cp < kSyllables + kCount) {
    // Each lead covers 21 * 28 = 588 syllables. U+D55C has index 10588: lead 18, vowel 0, trail 4,
    // giving U+1112 U+1161 U+11AB.
    const char32_t index = cp - kSyllables;
    out.push_back({kLeads + index / (kVowelCount * kTrailCount), false});
    out.push_back({kVowels + (index % (kVowelCount * kTrailCount)) / kTrailCount, false});
    // Remainder 0 means no trailing consonant; kTrails lies one below the first of them.
    if (index % kTrailCount != 0) out.push_back({kTrails + index % kTrailCount, false});
    return;
  }
  const auto* end = std::end(kFoldEntries);
  const auto* found = std::lower_bound(
      std::begin(kFoldEntries), end, cp,
      [](const FoldEntry& entry, char32_t value) { return entry.codePoint < value; });
  if (found == end || found->codePoint != cp) {
    out.push_back({cp, false});
    return;
  }
  // The pool's values are not folded again, so each stored sequence must already be final.
  for (std::size_t k = 0; k < found->length; ++k)
    out.push_back({kFoldPool[found->start + k], false});
}

}  // namespace

std::string FoldedName(std::string_view name) {
  std::vector<Unit> units;
  for (const Unit& unit : decode(name)) {
    if (unit.rawByte) {
      units.push_back(unit);
    } else {
      fold(unit.value, units);
    }
  }
  // Canonical order: each run of marks sorted by class, stably.
  std::size_t i = 0;
  // Runs after all folding, because a decomposed letter can put its own marks next to those that
  // followed it in the name.
  while (i < units.size()) {
    if (combiningClass(units[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < units.size() && combiningClass(units[j]) != 0) ++j;
    // Classes 230, 220, 230 become 220, 230, 230. The sort must be stable: the order of marks of
    // equal class is significant and has to survive.
    std::stable_sort(
        units.begin() + static_cast<std::ptrdiff_t>(i),
        units.begin() + static_cast<std::ptrdiff_t>(j),
        [](const Unit& a, const Unit& b) { return combiningClass(a) < combiningClass(b); });
    i = j;
  }
  std::string out;
  out.reserve(name.size());
  for (const Unit& unit : units) {
    // encode would turn a raw 0xE9 into the two bytes C3 A9, so the byte is written directly.
    if (unit.rawByte) {
      out += static_cast<char>(unit.value);
    } else {
      encode(unit.value, out);
    }
  }
  return out;
}

}  // namespace sdk::platform
