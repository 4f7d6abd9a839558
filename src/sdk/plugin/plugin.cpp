#include "sdk/plugin/plugin.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "sdk/configuration/core_config.h"
#include "sdk/plugin/panic.h"

namespace sdk::plugin {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string trimSpace(const std::string& s) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string::npos) return "";
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

ordered_json versionJSON(const VersionType& v) {
  return ordered_json{{"Major", v.Major}, {"Minor", v.Minor}, {"Build", v.Build}};
}

ordered_json commandJSON(const Command& c) {
  ordered_json flags = ordered_json::array();
  for (const auto& f : c.Flags) {
    flags.push_back(
        ordered_json{{"Name", f.Name}, {"Description", f.Description}, {"HasValue", f.HasValue}});
  }
  return ordered_json{{"Namespace", c.Namespace},     {"Name", c.Name},   {"Alias", c.Alias},
                      {"Description", c.Description}, {"Usage", c.Usage}, {"Flags", flags}};
}

}  // namespace

std::string VersionType::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build);
}

std::string Command::FullName() const { return trimSpace(Namespace + " " + Name); }

std::vector<std::string> Command::FullNames() const {
  std::vector<std::string> names{FullName()};
  if (!Alias.empty()) names.push_back(trimSpace(Namespace + " " + Alias));
  return names;
}

std::string MarshalMetadata(const PluginMetadata& metadata) {
  ordered_json namespaces = ordered_json::array();
  for (const auto& n : metadata.Namespaces) {
    namespaces.push_back(ordered_json{{"Name", n.Name}, {"Description", n.Description}});
  }
  ordered_json commands = ordered_json::array();
  for (const auto& c : metadata.Commands) commands.push_back(commandJSON(c));

  ordered_json doc{{"Name", metadata.Name},
                   {"Version", versionJSON(metadata.Version)},
                   {"MinCliVersion", versionJSON(metadata.MinCliVersion)},
                   {"Namespaces", namespaces},
                   {"Commands", commands}};
  // Compact, UTF-8 kept as it is; a broken byte sequence becomes U+FFFD
  // instead of failing the whole document.
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void Start(Plugin& plugin, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Start(plugin, args);
}

void Start(Plugin& plugin, const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "SendMetadata") {
    std::cout << MarshalMetadata(plugin.GetMetadata()) << std::flush;
    return;
  }
  Run(plugin, args);
}

void Run(Plugin& plugin, const std::vector<std::string>& args) {
  auto coreConfig = configuration::NewCoreConfig(
      [](const Error& err) { RaisePanic("Configuration error: " + err.Message()); });
  std::string name = plugin.GetMetadata().Name;
  auto context = NewPluginContext(name, *coreConfig);
  plugin.Run(*context, args);
}

}  // namespace sdk::plugin
