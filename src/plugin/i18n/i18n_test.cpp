/*
 * Checks that T follows the catalogue loaded last and keeps it when a load fails.
 */
#include "plugin/i18n/i18n.h"

#include <gtest/gtest.h>

namespace plugin::i18n {
namespace {

// T is process-wide: leave it at en_US for whatever runs next.
class TTest : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(InitWithLocaleForTesting("en_US")); }
};

TEST_F(TTest, FollowsTheLoadedLocale) {
  ASSERT_TRUE(InitWithLocaleForTesting("en_US"));
  EXPECT_EQ(T("IncorrectUsage"), "Incorrect Usage.\n");
  EXPECT_EQ(T("LoginError_COMMAND", {{"COMMAND", "nb login"}}),
            "Not logged in. Use 'nb login' to log in.");

  // T gives back an id that has no entry or an empty translation, so the same call that gave
  // English text above now gives the id.
  ASSERT_TRUE(InitWithLocaleForTesting("de_DE"));
  EXPECT_EQ(T("IncorrectUsage"), "IncorrectUsage");
  EXPECT_EQ(T("FAILED"), "FAILED");
}

TEST_F(TTest, UnknownLocaleLeavesTUnchanged) {
  ASSERT_TRUE(InitWithLocaleForTesting("en_US"));
  EXPECT_FALSE(InitWithLocaleForTesting("nl_NL"));
  // The name is not normalised on this path, so a difference in case alone finds no catalogue.
  EXPECT_FALSE(InitWithLocaleForTesting("en_us"));
  EXPECT_EQ(T("NoApps"), "There are no apps in this space");
}

}  // namespace
}  // namespace plugin::i18n
