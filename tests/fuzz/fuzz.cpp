/*
 * Turns failed properties into Violation exceptions and writes seeds to disk, doing nothing when
 * the directory variable is unset or empty.
 */
#include "fuzz.h"

#include <cstdlib>
#include <fstream>

namespace fuzz {

void Check(bool holds, std::string_view what) {
  if (!holds) throw Violation(std::string(what));
}

void WriteSeedsFromEnvironment(const std::vector<std::string>& seeds) {
  const char* dir = std::getenv("VANTLE_FUZZ_SEED_DIR");
  if (dir == nullptr || *dir == '\0') return;
  for (size_t i = 0; i < seeds.size(); ++i) {
    // Binary mode keeps every seed byte unchanged.
    std::ofstream(std::string(dir) + "/seed-" + std::to_string(i), std::ios::binary) << seeds[i];
  }
}

}  // namespace fuzz
