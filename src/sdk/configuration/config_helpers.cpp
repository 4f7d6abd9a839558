/*
 * Derives the host's configuration locations from environment variables, on top of the platform's
 * path routines. Each location is built from the one above it, home to configuration directory to
 * the entries below, so a change at the top shows in the next call. The scratch directory differs:
 * it is computed once, stored in a function-local static and then served from there.
 */
#include "sdk/configuration/config_helpers.h"

#include <cstdlib>

#include "sdk/files/files.h"
#include "sdk/platform/paths.h"

namespace sdk::configuration {
namespace {

// Unset and empty variables both come back empty, so callers fall through to their next source
// with a plain empty() test.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// Set once by InitTmpDir at start-up, read-only afterwards.
std::string& tmpDirStorage() {
  static std::string dir;
  return dir;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  return platform::CleanPath(platform::NativePathStyle(), path);
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  return platform::JoinPath(platform::NativePathStyle(), elements);
}

std::string UserHomeDir() {
  // Concatenated, not joined, because HOMEPATH brings its own leading separator: "C:" and
  // "\Users\dev" give "C:\Users\dev".
  std::string home = env("HOMEDRIVE") + env("HOMEPATH");
  if (home.empty()) home = env("USERPROFILE");
  if (home.empty()) home = platform::FallbackHomeDirectory();
  return home;
}

std::string ConfigDir() {
  std::string base = env("NIMBRA_HOME");
  if (base.empty()) base = UserHomeDir();
  // With no home known either, base is empty and dropped by JoinPath, leaving the relative path
  // ".nimbra".
  return JoinPath({base, ".nimbra"});
}

std::string ConfigFilePath() { return JoinPath({ConfigDir(), "config.json"}); }
std::string PluginRepoDir() { return JoinPath({ConfigDir(), "plugins"}); }
std::string PluginDir(std::string_view pluginName) {
  return JoinPath({PluginRepoDir(), pluginName});
}
std::string CFHome() { return ConfigDir(); }
std::string CFConfigDir() { return JoinPath({CFHome(), ".cf"}); }
std::string CFConfigFilePath() { return JoinPath({CFConfigDir(), "config.json"}); }

std::string InitTmpDir() {
  std::string dir = JoinPath({ConfigDir(), "tmp"});
  (void)sdk::files::MkdirAll(dir, 0755);  // scratch space only; a failure is not fatal
  tmpDirStorage() = dir;
  return dir;
}

std::string NimbraTmpDir() { return tmpDirStorage(); }

}  // namespace sdk::configuration
