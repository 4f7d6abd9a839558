#include "sdk/configuration/config_helpers.h"

#include <cstdlib>
#include <vector>

#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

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
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (auto e : elements) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  return any ? CleanPath(joined) : std::string();
}

std::string UserHomeDir() {
  std::string home = env("HOMEDRIVE") + env("HOMEPATH");
  if (home.empty()) home = env("USERPROFILE");
  if (home.empty()) home = env("HOME");
  return home;
}

std::string ConfigDir() {
  std::string base = env("NIMBRA_HOME");
  if (base.empty()) base = UserHomeDir();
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
