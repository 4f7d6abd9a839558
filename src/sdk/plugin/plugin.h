#pragma once
// The host protocol: the records a plug-in reports about itself, the interface
// the host calls, and the process entry that answers the metadata query or
// runs a command.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/plugin/plugin_context.h"

namespace sdk::plugin {

struct VersionType {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Build = 0;

  /// "Major.Minor.Build".
  std::string String() const;
};

struct Namespace {
  std::string Name;
  std::string Description;
};

struct Flag {
  std::string Name;  // without leading dashes
  std::string Description;
  bool HasValue = false;
};

struct Command {
  std::string Namespace;
  std::string Name;
  std::string Alias;
  std::string Description;
  std::string Usage;
  std::vector<Flag> Flags;

  /// "Namespace Name", trimmed (the bare name without a namespace).
  std::string FullName() const;
  /// FullName, plus the namespaced alias when there is one.
  std::vector<std::string> FullNames() const;
};

struct PluginMetadata {
  std::string Name;
  VersionType Version;
  VersionType MinCliVersion;
  std::vector<Namespace> Namespaces;
  std::vector<Command> Commands;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual PluginMetadata GetMetadata() = 0;
  virtual void Run(PluginContext& context, const std::vector<std::string>& args) = 0;
};

/// The compact JSON document the host reads: keys are the field names, in
/// field order, with no line break at the end.
std::string MarshalMetadata(const PluginMetadata& metadata);

/// Answers a lone "SendMetadata" with the metadata on standard output;
/// anything else is a command run (Run) with every argument after the program path.
void Start(Plugin& plugin, int argc, char** argv);
void Start(Plugin& plugin, const std::vector<std::string>& args);

/// A command run: the core configuration (whose failures end the command with
/// "Configuration error: ..."), the plug-in context, then plugin.Run.
void Run(Plugin& plugin, const std::vector<std::string>& args);

}  // namespace sdk::plugin
