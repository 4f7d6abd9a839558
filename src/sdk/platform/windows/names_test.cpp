/*
 * Runs the Windows name rules over the shared tables of traps and path pairs, whose entries carry
 * the answer expected on Windows. Single steps go to RefusedStep, and pairs go one after the other
 * into a fresh NameClashes, so that no pair can clash with an earlier one.
 */
#include "sdk/platform/names.h"

#include <gtest/gtest.h>

#include "sdk/platform/testing/name_clashes.h"
#include "sdk/platform/testing/name_traps.h"

namespace sdk::platform {
namespace {

TEST(WindowsNames, DeviceNamesStreamsReservedCharactersAndTrailingDotsAreRefused) {
  for (const auto& trap : testing::NameTraps()) {
    const auto why = RefusedStep(trap.step);
    EXPECT_EQ(why.has_value(), trap.refusedOnWindows) << "[" << trap.step << "]";
    // The reason names the step, for the user to find the entry.
    if (why) {
      EXPECT_NE(why->find(trap.step), std::string::npos) << *why;
    }
  }
}

TEST(WindowsNames, PathsThatDifferOnlyInCaseNameOneFile) {
  for (const auto& pair : testing::PathPairs()) {
    NameClashes clashes;
    EXPECT_FALSE(clashes.Add(pair.first));
    const auto earlier = clashes.Add(pair.second);
    ASSERT_EQ(earlier.has_value(), pair.oneFileOnWindows) << pair.first[0] << " " << pair.second[0];
    if (earlier) {
      std::string first(pair.first[0]);
      // Joins the steps with "/", the form in which Add reports the earlier path.
      for (size_t i = 1; i < pair.first.size(); ++i) (first += '/') += pair.first[i];
      EXPECT_EQ(*earlier, first);
    }
    // Forgotten paths clash with nothing.
    clashes.Clear();
    // Even a path that clashed a moment ago must be accepted after Clear.
    EXPECT_FALSE(clashes.Add(pair.second));
  }
}

}  // namespace
}  // namespace sdk::platform
