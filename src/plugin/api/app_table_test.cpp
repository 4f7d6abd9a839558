#include "plugin/api/app_table.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/i18n/i18n.h"
#include "sdk/terminal/color.h"

namespace plugin::api {
namespace {

class AppTableCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::InitWithLocaleForTesting("en_US");
    sdk::terminal::SetColorsEnabledForTesting(true);
  }
  void TearDown() override { sdk::terminal::SetColorsEnabledForTesting(false); }
};

const std::string kUnknown = "\033[1;31mUnknown\033[0m";

TEST_F(AppTableCellsTest, RuntimeLabel) {
  struct Case {
    const char* detected;
    const char* buildpack;
    std::string label;
  };
  const Case cases[] = {
      {"", "nodejs_buildpack", "Node"},
      {"", "https://github.com/cloudfoundry/java-buildpack.git", "Java"},
      {"", "Swift buildpack", "Swift"},
      {"", "dotnet-core (.NET Core)", "ASP.NET"},
      {"", "php_buildpack", "PHP"},
      {"", "Ruby 2.7", "Ruby"},
      {"", "liberty-for-Tomcat", "Tomcat"},
      {"", "golang", "GO"},
      // The first match in the fixed order wins, inside other words too.
      {"", "mongodb", "GO"},
      {"", "java-on-node", "Java"},
      {"", "django_python", "GO"},
      // The detected buildpack counts only when none is set.
      {"python 1.6.3", "", "Python"},
      {"java", "staticfile_buildpack", kUnknown},
      {"", "", kUnknown},
      // Letter case as listed: only all lower case or capitalised.
      {"", "NODEJS", kUnknown},
      {"", "PYTHON", kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getRuntime(c.detected, c.buildpack), c.label) << c.detected << " / " << c.buildpack;
  }
}

TEST_F(AppTableCellsTest, StateAndMark) {
  EXPECT_EQ(getColorizedState("STARTED"), "\033[1;32mSTARTED\033[0m");
  EXPECT_EQ(getColorizedState("STOPPED"), "\033[1;35mSTOPPED\033[0m");
  for (const char* other : {"", "started", "CRASHED", "PENDING"}) {
    EXPECT_EQ(getColorizedState(other), "\033[1;31mUNKNOWN\033[0m") << other;
  }
  EXPECT_EQ(getCharacter(true), "\033[1;32m\u2713\033[0m");
  EXPECT_EQ(getCharacter(false), "\033[1;35mX\033[0m");

  sdk::terminal::SetColorsEnabledForTesting(false);
  EXPECT_EQ(getColorizedState("STOPPED"), "STOPPED");
  EXPECT_EQ(getCharacter(true), "\u2713");
  EXPECT_EQ(getRuntime("", ""), "Unknown");
}

TEST_F(AppTableCellsTest, LongNamesAreShortened) {
  const std::string name29 = "abcdefghijklmnopqrstuvwxyz012";
  const std::string name30 = name29 + "3";
  ASSERT_EQ(name29.size(), 29u);
  EXPECT_EQ(shortenedAppName(name29), name29);
  EXPECT_EQ(shortenedAppName(name30), "abcdefghijklmnopqrstuvwxyz...");
  EXPECT_EQ(shortenedAppName(""), "");

  // Bytes are counted, and a cut never splits a character: ten three-byte
  // characters (30 bytes) keep eight of them.
  const std::string han = "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57";
  ASSERT_EQ(han.size(), 30u);
  EXPECT_EQ(shortenedAppName(han), han.substr(0, 24) + "...");
  // Two-byte characters: 26 bytes end on a character boundary.
  std::string cyrillic;
  for (int i = 0; i < 15; ++i) cyrillic += "\u0436";
  EXPECT_EQ(shortenedAppName(cyrillic), cyrillic.substr(0, 26) + "...");
  // A four-byte character across the cut goes whole.
  const std::string emoji = std::string(24, 'a') + "\U0001F600" + "bb";
  EXPECT_EQ(shortenedAppName(emoji), std::string(24, 'a') + "...");
}

}  // namespace
}  // namespace plugin::api
