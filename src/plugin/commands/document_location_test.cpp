#include "plugin/commands/document_location.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "plugin/i18n/i18n.h"
#include "sdk/rest/test_server.h"

namespace plugin::commands {
namespace {

// Each kind becomes the document form its services take; only an app name
// is looked up, and only a location on this machine is fetched here.
TEST(FetchDocumentTest, EachKindGivesItsForm) {
  i18n::InitWithLocaleForTesting("en_US");
  emulator::Emulator emu;
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  emu.Start();
  const std::string json = emulator::samples::kPetstoreJson;
  emu.Queue("GET", "/spec.json", emulator::Reply::Text(200, json, "text/plain"));
  emu.Queue("GET", "/tabbed", emulator::Reply::Text(200, "a:\n\tb: 1", "text/plain"));

  const std::string appURL = emu.HttpUrl() + "/apps/petstore/openapi.json";
  struct Case {
    DocumentLocation kind;
    std::string location;
    std::string file, url, content;  // the form wanted: one is set, none on an error
    std::string error;
    std::vector<std::string> lookups;  // the app names looked up
  } cases[] = {
      {DocumentLocation::File, "./specs/petstore.yaml", "./specs/petstore.yaml", "", "", "", {}},
      {DocumentLocation::RemoteURL,
       "https://example.test/spec",
       "",
       "https://example.test/spec",
       "",
       "",
       {}},
      {DocumentLocation::AppName, "petstore", "", appURL, "", "", {"petstore"}},
      {DocumentLocation::AppName, "missing", "", "", "", "no app missing", {"missing"}},
      {DocumentLocation::LocalHost, emu.HttpUrl() + "/spec.json", "", "", json, "", {}},
      {DocumentLocation::LocalHost,
       emu.HttpUrl() + "/tabbed",
       "",
       "",
       "",
       "Unable to determine type of Swagger",
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lookups;
    auto lookup = [&](const std::string& app) -> sdk::Result<std::string> {
      lookups.push_back(app);
      if (app == "petstore") return appURL;
      return sdk::Error("no app " + app);
    };
    sdk::Result<Document> got = FetchDocument(c.kind, c.location, {}, lookup);
    EXPECT_EQ(lookups, c.lookups) << c.location;
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.location;
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.location << ": " << got.error().Message();
    const auto* file = std::get_if<DocumentFile>(&*got);
    const auto* url = std::get_if<DocumentURL>(&*got);
    const auto* content = std::get_if<utils::LocalSpec>(&*got);
    EXPECT_EQ(file ? file->path : "", c.file) << c.location;
    EXPECT_EQ(url ? url->url : "", c.url) << c.location;
    EXPECT_EQ(content ? content->RawSpec : "", c.content) << c.location;
    if (content) {
      EXPECT_EQ(content->ContentType, "application/json");
    }
  }
  // Nothing but the two documents on this machine was fetched.
  EXPECT_EQ(emu.Requests().size(), 2u);
}

// A switch names one kind, and a kind has one switch.
TEST(LocationTableTest, SwitchesAndKindsAreOneToOne) {
  std::set<std::string_view> letters;
  std::set<DocumentLocation> kinds;
  for (const LocationFlag& flag : LocationFlagTable()) {
    EXPECT_TRUE(letters.insert(flag.letter).second) << flag.letter;
    EXPECT_TRUE(kinds.insert(flag.kind).second) << flag.letter;
  }
}

}  // namespace
}  // namespace plugin::commands
