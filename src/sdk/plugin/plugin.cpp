/*
 * Answers the host's metadata query or runs a plug-in command. Both Start overloads end in the
 * same test: a lone SendMetadata argument prints the JSON from MarshalMetadata, and everything
 * else goes to Run, which builds the configuration and the context before calling the plug-in. The
 * JSON is put together in one string by metadataText, whose callers are responsible for brackets
 * and for the commas between array elements.
 */
#include "sdk/plugin/plugin.h"

#include <cstdio>
#include <string_view>

#include "sdk/configuration/core_config.h"
#include "sdk/plugin/json_text.h"
#include "sdk/plugin/panic.h"
#include "sdk/terminal/std_streams.h"

namespace sdk::plugin {

namespace {

std::string trimSpace(const std::string& s) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  // Text made up only of spaces has no first character to keep, so it returns before substr would
  // be given npos.
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string::npos) return "";
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// The metadata is written directly (see json_text.h): compact, members in
// this order.
class metadataText {
 public:
  // Appends text unescaped, so it suits only punctuation and literals. Values from the plug-in go
  // through String.
  metadataText& Raw(std::string_view text) {
    out_.append(text);
    return *this;
  }
  // `"name":` after a comma unless it opens its object.
  metadataText& Member(std::string_view name, bool first = false) {
    // The caller passes first = true right after an opening brace; otherwise the object would
    // start with a comma.
    if (!first) out_ += ',';
    out_ += '"';
    out_.append(name);
    out_.append("\":");
    return *this;
  }
  metadataText& String(std::string_view s) {
    AppendJSONString(out_, s);
    return *this;
  }
  metadataText& Number(int64_t n) { return Raw(std::to_string(n)); }
  metadataText& Bool(bool b) { return Raw(b ? "true" : "false"); }
  // Moves the text out, so this is the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

void writeVersion(metadataText& w, const VersionType& v) {
  w.Raw("{").Member("Major", true).Number(v.Major);
  w.Member("Minor").Number(v.Minor).Member("Build").Number(v.Build).Raw("}");
}

void writeCommand(metadataText& w, const Command& c) {
  w.Raw("{").Member("Namespace", true).String(c.Namespace);
  w.Member("Name").String(c.Name).Member("Alias").String(c.Alias);
  w.Member("Description").String(c.Description).Member("Usage").String(c.Usage);
  w.Member("Flags").Raw("[");
  for (size_t i = 0; i < c.Flags.size(); ++i) {
    const Flag& f = c.Flags[i];
    // The comma belongs to the element after it: two flags give [{...},{...}], and an empty list
    // gives [].
    w.Raw(i == 0 ? "{" : ",{").Member("Name", true).String(f.Name);
    w.Member("Description").String(f.Description).Member("HasValue").Bool(f.HasValue).Raw("}");
  }
  w.Raw("]}");
}

}  // namespace

std::string VersionType::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build);
}

// With an empty namespace the joined text is " push", and trimming leaves "push".
std::string Command::FullName() const { return trimSpace(Namespace + " " + Name); }

std::vector<std::string> Command::FullNames() const {
  std::vector<std::string> names{FullName()};
  if (!Alias.empty()) names.push_back(trimSpace(Namespace + " " + Alias));
  return names;
}

std::string MarshalMetadata(const PluginMetadata& metadata) {
  metadataText w;
  w.Raw("{").Member("Name", true).String(metadata.Name);
  w.Member("Version");
  writeVersion(w, metadata.Version);
  w.Member("MinCliVersion");
  writeVersion(w, metadata.MinCliVersion);
  w.Member("Namespaces").Raw("[");
  for (size_t i = 0; i < metadata.Namespaces.size(); ++i) {
    const Namespace& n = metadata.Namespaces[i];
    w.Raw(i == 0 ? "{" : ",{").Member("Name", true).String(n.Name);
    w.Member("Description").String(n.Description).Raw("}");
  }
  w.Raw("]").Member("Commands").Raw("[");
  for (size_t i = 0; i < metadata.Commands.size(); ++i) {
    if (i > 0) w.Raw(",");
    writeCommand(w, metadata.Commands[i]);
  }
  w.Raw("]}");
  return w.Take();
}

void Start(Plugin& plugin, int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program path.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Start(plugin, args);
}

void Start(Plugin& plugin, const std::vector<std::string>& args) {
  // The query must be the only argument; with a second one the call is a command run. This path
  // returns before any configuration is created.
  if (args.size() == 1 && args[0] == "SendMetadata") {
    // One write and no stream: the host asks this at every start.
    (void)terminal::WriteStdout(MarshalMetadata(plugin.GetMetadata()));
    return;
  }
  Run(plugin, args);
}

void Run(Plugin& plugin, const std::vector<std::string>& args) {
  // The handler does not return: RaisePanic throws, which ends the command.
  auto coreConfig = configuration::NewCoreConfig(
      [](const Error& err) { RaisePanic("Configuration error: " + err.Message()); });
  std::string name = plugin.GetMetadata().Name;
  // The context is built on *coreConfig, so coreConfig is declared first and is destroyed after
  // it.
  auto context = NewPluginContext(name, *coreConfig);
  plugin.Run(*context, args);
}

}  // namespace sdk::plugin
