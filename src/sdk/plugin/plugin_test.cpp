/*
 * Covers what a plug-in tells its host about itself: command names, version text and the metadata
 * document. The names and the JSON are compared with exact text. The last test then calls Start as
 * the host would, with SendMetadata as the argument, and captures the process's standard output to
 * show that the same document is written, with nothing around it, and that Run is not called.
 */
#include "sdk/plugin/plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "sdk/terminal/std_streams.h"

namespace sdk::plugin {
namespace {

// An alias adds a second full name, and an empty namespace leaves no leading space. Trimming
// applies to the joined text, not to its parts: " sdk\t" and "list\n" give "sdk\t list", with the
// inner tab kept.
TEST(CommandTest, FullNameAndFullNames) {
  struct Case {
    Command command;
    std::string fullName;
    std::vector<std::string> fullNames;
  } cases[] = {
      {{"sdk", "generate", "", "", "", {}}, "sdk generate", {"sdk generate"}},
      {{"sdk", "generate", "gen", "", "", {}}, "sdk generate", {"sdk generate", "sdk gen"}},
      {{"", "list", "", "", "", {}}, "list", {"list"}},
      {{"", "list", "ls", "", "", {}}, "list", {"list", "ls"}},
      {{" sdk\t", "list\n", "", "", "", {}}, "sdk\t list", {"sdk\t list"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.command.FullName(), c.fullName);
    EXPECT_EQ(c.command.FullNames(), c.fullNames);
  }
}

TEST(VersionTypeTest, TextForm) {
  EXPECT_EQ((VersionType{0, 1, 3}).String(), "0.1.3");
  // 9000000000 does not fit in 32 bits, so the build number needs a wider type.
  EXPECT_EQ((VersionType{-1, 10, 9000000000}).String(), "-1.10.9000000000");
}

PluginMetadata sampleMetadata() {
  PluginMetadata m;
  m.Name = "vantle";
  m.Version = {0, 1, 3};
  m.MinCliVersion = {0, 4, 2};
  m.Namespaces = {{"sdk", "line\n\t\ttabs"}};
  Command c{"sdk", "generate", "", "quote \" back \\ slash / caf\xC3\xA9 \x01", "u", {}};
  c.Flags = {{"output", "dir", true}, {"a", " ", false}};
  m.Commands = {c, Command{"sdk", "list", "", "", "", {}}};
  return m;
}

TEST(MarshalMetadataTest, CompactOrderedAndEscaped) {
  EXPECT_EQ(
      MarshalMetadata(sampleMetadata()),
      R"({"Name":"vantle","Version":{"Major":0,"Minor":1,"Build":3},)"
      R"("MinCliVersion":{"Major":0,"Minor":4,"Build":2},)"
      R"("Namespaces":[{"Name":"sdk","Description":"line\n\t\ttabs"}],)"
      R"("Commands":[{"Namespace":"sdk","Name":"generate","Alias":"",)"
      R"("Description":"quote \" back \\ slash / café \u0001","Usage":"u",)"
      R"("Flags":[{"Name":"output","Description":"dir","HasValue":true},)"
      R"({"Name":"a","Description":" ","HasValue":false}]},)"
      R"({"Namespace":"sdk","Name":"list","Alias":"","Description":"","Usage":"","Flags":[]}]})");
}

// The invalid byte 0xFF is replaced by U+FFFD, in UTF-8 the bytes EF BF BD, instead of making the
// serialisation throw.
TEST(MarshalMetadataTest, BrokenUTF8DoesNotFail) {
  PluginMetadata m;
  m.Name = "bad\xFF";
  EXPECT_EQ(
      MarshalMetadata(m),
      "{\"Name\":\"bad\xEF\xBF\xBD\",\"Version\":{\"Major\":0,\"Minor\":0,\"Build\":0},"
      "\"MinCliVersion\":{\"Major\":0,\"Minor\":0,\"Build\":0},\"Namespaces\":[],\"Commands\":[]}");
}

class RecordingPlugin : public Plugin {
 public:
  int runs = 0;
  PluginMetadata GetMetadata() override { return sampleMetadata(); }
  void Run(PluginContext&, const std::vector<std::string>&) override { ++runs; }
};

TEST(StartTest, SendMetadataWritesTheDocumentAlone) {
  RecordingPlugin plugin;
  // What reaches descriptor 1 itself, through a file put in its place.
  std::fflush(stdout);
  // Text still buffered from before must leave now, or it would end up in the captured file.
  terminal::FlushStandardStreams();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Keeps the real standard output reachable so that it can be put back after Start.
  int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(::fileno(file), STDOUT_FILENO), STDOUT_FILENO);
  char arg0[] = "vantle";
  char arg1[] = "SendMetadata";
  char* argv[] = {arg0, arg1, nullptr};
  Start(plugin, 2, argv);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string captured;
  // The duplicated descriptor shares its offset with the file, which stands at the end after the
  // writing.
  std::rewind(file);
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) captured.append(buf, n);
  std::fclose(file);
  // Exact equality: even a trailing newline would fail.
  EXPECT_EQ(captured, MarshalMetadata(sampleMetadata()));
  EXPECT_EQ(plugin.runs, 0);
}

}  // namespace
}  // namespace sdk::plugin
