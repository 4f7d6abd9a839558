#pragma once
// Where the host keeps its state. Every function reads the environment on each
// call and touches no file, except InitTmpDir.

#include <initializer_list>
#include <string>
#include <string_view>

namespace sdk::configuration {

/// Joins the non-empty elements with the system's separator ("/"; "\" on
/// Windows) and cleans the result; all elements empty gives the empty text.
std::string JoinPath(std::initializer_list<std::string_view> elements);

/// Lexical clean-up of a path: repeated separators collapse, "." elements go,
/// ".." removes the element before it; the empty path becomes "."; by the
/// rules of the system's paths (sdk/platform/paths.h).
std::string CleanPath(std::string_view path);

/// HOMEDRIVE followed directly by HOMEPATH; when that is empty USERPROFILE;
/// when that is empty too HOME, on the systems whose home it names (not on
/// Windows).
std::string UserHomeDir();

/// NIMBRA_HOME/.nimbra when NIMBRA_HOME is set and not empty, else <home>/.nimbra.
std::string ConfigDir();
std::string ConfigFilePath();
std::string PluginRepoDir();
std::string PluginDir(std::string_view pluginName);
/// The Cloud Foundry home is the host's configuration directory itself.
std::string CFHome();
std::string CFConfigDir();
std::string CFConfigFilePath();

/// Computes <configuration directory>/tmp, creates it (0755, failures
/// ignored) and keeps the path for NimbraTmpDir. Called once at start-up.
std::string InitTmpDir();

/// The scratch directory computed by InitTmpDir; empty before it ran.
std::string NimbraTmpDir();

}  // namespace sdk::configuration
