/*
 * Checks which environment variables decide the user's home and the two configuration files on
 * Windows. Each table row gives values for five variables and the three paths expected from them;
 * the loop puts the row into the environment through ScopedEnv and then asks the configuration
 * functions. The functions take no arguments, so the environment is their only input here, and
 * ScopedEnv has to stay alive until the last expectation.
 */
#include <gtest/gtest.h>

#include "sdk/configuration/config_helpers.h"
#include "sdk/configuration/testing.h"
#include "sdk/platform/windows/testing.h"

namespace sdk::configuration {
namespace {

using sdk::testing::ScopedEnv;

// A null pointer marks a variable that value() below turns into nullopt, as distinct from a
// variable set to some text.
constexpr const char* kUnset = nullptr;

TEST(WindowsHome, LocationsFollowTheWindowsVariables) {
  struct Case {
    const char* what;
    const char *nimbraHome, *homeDrive, *homePath, *userProfile, *home;
    // wantHome can differ from the folder of the two files: in the first case NIMBRA_HOME moves
    // the files to D:\cfg while the home stays C:\Users\dev.
    std::string wantHome, wantConfigFile, wantSessionFile;
  };
  const Case cases[] = {
      {"NIMBRA_HOME first", "D:\\cfg", "C:", "\\Users\\dev", "C:\\Users\\ops", kUnset,
       "C:\\Users\\dev", "D:\\cfg\\.nimbra\\config.json", "D:\\cfg\\.nimbra\\.cf\\config.json"},
      {"drive and path", kUnset, "C:", "\\Users\\dev", "C:\\Users\\ops", kUnset, "C:\\Users\\dev",
       "C:\\Users\\dev\\.nimbra\\config.json", "C:\\Users\\dev\\.nimbra\\.cf\\config.json"},
      {"profile without drive and path", kUnset, kUnset, kUnset, "C:\\Users\\ops", "C:\\msys",
       "C:\\Users\\ops", "C:\\Users\\ops\\.nimbra\\config.json",
       "C:\\Users\\ops\\.nimbra\\.cf\\config.json"},
      {"slashes become backslashes", "D:/cfg/", kUnset, kUnset, "C:\\Users\\ops", kUnset,
       "C:\\Users\\ops", "D:\\cfg\\.nimbra\\config.json", "D:\\cfg\\.nimbra\\.cf\\config.json"},
      {"a share as home", kUnset, "\\\\srv\\homes", "\\dev", kUnset, kUnset, "\\\\srv\\homes\\dev",
       "\\\\srv\\homes\\dev\\.nimbra\\config.json",
       "\\\\srv\\homes\\dev\\.nimbra\\.cf\\config.json"},
      // HOME is the variable of other systems' shells, never the profile here.
      {"HOME alone is not read", kUnset, kUnset, kUnset, kUnset, "C:\\msys\\home\\dev", "",
       ".nimbra\\config.json", ".nimbra\\.cf\\config.json"},
  };
  for (const Case& c : cases) {
    // The null check has to come first, since a std::string must not be built from a null pointer.
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    // Every row names all five variables, so neither the machine's own environment nor the row
    // before can decide a result.
    ScopedEnv variables({{"NIMBRA_HOME", value(c.nimbraHome)},
                               {"HOMEDRIVE", value(c.homeDrive)},
                               {"HOMEPATH", value(c.homePath)},
                               {"USERPROFILE", value(c.userProfile)},
                               {"HOME", value(c.home)}});
    EXPECT_EQ(UserHomeDir(), c.wantHome) << c.what;
    EXPECT_EQ(ConfigFilePath(), c.wantConfigFile) << c.what;
    EXPECT_EQ(CFConfigFilePath(), c.wantSessionFile) << c.what;
  }
}

}  // namespace
}  // namespace sdk::configuration
