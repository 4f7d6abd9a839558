/*
 * Checks the path helpers against literal results, then the derived locations under several
 * environments, and last the creation of the scratch directory on a real disk. The expected texts
 * use "/" throughout, so the tests assume a system with Unix path rules, where a backslash is an
 * ordinary character.
 */
#include "sdk/configuration/config_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sdk/configuration/testing.h"
#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

using sdk::testing::ScopedEnv;
using sdk::testing::ScopedTempDir;

TEST(ConfigHelpers, JoinAndCleanLikeFilepath) {
  struct Case {
    std::string got, want;
  };
  // In "a/../../b" the first ".." removes "a" and the second has nothing left to remove, so it
  // stays: "../b". Directly below the root it is dropped instead, as in "/../x".
  const Case cases[] = {
      {JoinPath({"", ".nimbra"}), ".nimbra"},
      {JoinPath({"/home/dev/", ".nimbra"}), "/home/dev/.nimbra"},
      {JoinPath({"a", "", "b"}), "a/b"},
      {JoinPath({"", ""}), ""},
      {JoinPath({"/a//b/./c/..", "d"}), "/a/b/d"},
      {JoinPath({"a", "../../b"}), "../b"},
      {CleanPath(""), "."},
      {CleanPath("/../x"), "/x"},
      {CleanPath("a/.."), "."},
      {CleanPath("//"), "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

struct PathsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;  // unset when value is "\x01"
  std::string home, configDir;
};

TEST(ConfigHelpers, LocationsFollowTheEnvironment) {
  const std::string unset = "\x01";
  const PathsCase cases[] = {
      {"home only", {{"HOME", "/home/dev"}}, "/home/dev", "/home/dev/.nimbra"},
      {"NIMBRA_HOME wins",
       {{"HOME", "/home/dev"}, {"NIMBRA_HOME", "/srv/cfg"}},
       "/home/dev",
       "/srv/cfg/.nimbra"},
      {"empty NIMBRA_HOME is unset",
       {{"HOME", "/home/dev"}, {"NIMBRA_HOME", ""}},
       "/home/dev",
       "/home/dev/.nimbra"},
      {"drive and path concatenate",
       {{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\dev"}, {"USERPROFILE", "C:\\Users\\ops"}},
       "C:\\Users\\dev",
       "C:\\Users\\dev/.nimbra"},
      {"profile when drive and path are unset",
       {{"USERPROFILE", "C:\\Users\\ops"}, {"HOME", "/home/dev"}},
       "C:\\Users\\ops",
       "C:\\Users\\ops/.nimbra"},
      {"no home at all", {{"HOME", unset}}, "", ".nimbra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    // Clears what the developer's own environment may hold, before the case adds its values. HOME
    // is not in the list: a case sets it, unsets it, or finds its home before HOME is consulted.
    for (const char* v : {"NIMBRA_HOME", "HOMEDRIVE", "HOMEPATH", "USERPROFILE"}) env.Unset(v);
    for (const auto& [k, v] : c.env) {
      // An empty value must reach Set, since one case checks that an empty NIMBRA_HOME counts as
      // unset; hence a separate marker for unsetting.
      if (v == unset) {
        env.Unset(k);
      } else {
        env.Set(k, v);
      }
    }
    EXPECT_EQ(UserHomeDir(), c.home);
    EXPECT_EQ(ConfigDir(), c.configDir);
    EXPECT_EQ(ConfigFilePath(), JoinPath({c.configDir, "config.json"}));
    EXPECT_EQ(PluginRepoDir(), JoinPath({c.configDir, "plugins"}));
    EXPECT_EQ(PluginDir("vantle"), JoinPath({c.configDir, "plugins/vantle"}));
    EXPECT_EQ(CFHome(), c.configDir);
    EXPECT_EQ(CFConfigDir(), JoinPath({c.configDir, ".cf"}));
    EXPECT_EQ(CFConfigFilePath(), JoinPath({c.configDir, ".cf/config.json"}));
  }
}

TEST(ConfigHelpers, InitTmpDirCreatesScratchDirectory) {
  ::umask(022);
  ScopedTempDir tmp;
  ScopedEnv env;
  env.Set("NIMBRA_HOME", tmp.path());
  EXPECT_EQ(InitTmpDir(), tmp / ".nimbra/tmp");
  EXPECT_EQ(NimbraTmpDir(), tmp / ".nimbra/tmp");
  // The umask of 022 set above removes only write bits that 0755 does not grant, so the mode
  // survives unchanged.
  EXPECT_EQ(sdk::testing::ModeOf(tmp / ".nimbra/tmp"), 0755u);

  // A failure to create it is ignored; the path is kept all the same.
  sdk::testing::WriteText(tmp / "blocked", "");
  // A regular file now stands where a parent directory is needed, so nothing can be created below
  // it.
  env.Set("NIMBRA_HOME", tmp / "blocked");
  EXPECT_EQ(InitTmpDir(), tmp / "blocked/.nimbra/tmp");
  EXPECT_EQ(NimbraTmpDir(), tmp / "blocked/.nimbra/tmp");
  EXPECT_FALSE(sdk::files::FileExists(NimbraTmpDir()));
}

}  // namespace
}  // namespace sdk::configuration
