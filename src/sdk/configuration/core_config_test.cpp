/*
 * Runs the combined configuration over real files in a temporary folder and checks which of the
 * two files each call reads, creates or rewrites. The fixture hands out configurations over the
 * same two paths, so a test can compare one object's memory with what a fresh object loads from
 * disk. Load and save failures collect in a list that most tests expect to stay empty.
 */
#include "sdk/configuration/core_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sdk/configuration/testing.h"
#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

using nlohmann::json;
using sdk::testing::ReadText;
using sdk::testing::ScopedEnv;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

struct CoreFixture : ::testing::Test {
  ScopedTempDir tmp;
  // Built from tmp, so tmp must stay declared above both paths.
  std::string cfPath = tmp / ".nimbra/.cf/config.json";
  std::string nbPath = tmp / ".nimbra/config.json";
  std::vector<std::string> errors;

  // Each call gives a new object that has loaded nothing yet. The handler captures the fixture, so
  // the object must not outlive it.
  std::unique_ptr<ReadWriter> config() {
    return NewCoreConfigFromPath(cfPath, nbPath,
                                 [this](const Error& e) { errors.push_back(e.Message()); });
  }
};

TEST_F(CoreFixture, EachHalfLoadsItsOwnFileOnlyWhenUsed) {
  auto c = config();
  // Reading one host setting loads the host half, and loading a missing file saves the defaults.
  // That is why the host file appears here while the session file is still absent.
  EXPECT_EQ(c->Region(), "");
  EXPECT_TRUE(sdk::files::FileExists(nbPath));
  EXPECT_FALSE(sdk::files::FileExists(cfPath));
  EXPECT_FALSE(c->IsLoggedIn());
  EXPECT_TRUE(sdk::files::FileExists(cfPath));
  EXPECT_TRUE(errors.empty());
}

TEST_F(CoreFixture, LocaleTraceAndColourAreReadFromTheHostFileAndWrittenToBoth) {
  WriteText(cfPath, R"({"ConfigVersion": 3, "Locale": "ja_JP", "Trace": "cf-trace"})");
  WriteText(nbPath, R"({"Locale": "en_US"})");
  auto c = config();
  EXPECT_EQ(c->Locale(), "en_US");
  // The host file has no Trace member, and the "cf-trace" of the session file does not stand in
  // for it.
  EXPECT_EQ(c->Trace(), "");

  c->SetLocale("de_DE");
  c->SetTrace("true");
  c->SetColorEnabled("false");
  auto cf = json::parse(ReadText(cfPath));
  auto nb = json::parse(ReadText(nbPath));
  for (const auto* file : {&cf, &nb}) {
    EXPECT_EQ((*file)["Locale"], "de_DE");
    EXPECT_EQ((*file)["Trace"], "true");
    EXPECT_EQ((*file)["ColorEnabled"], "false");
  }
  EXPECT_EQ(c->Locale(), "de_DE");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CoreFixture, ClearSessionEmptiesBothSessionsAndKeepsEndpoints) {
  auto c = config();
  c->SetAPIEndpoint("https://api.test");
  c->SetAPIVersion("2.150.0");
  c->SetUAAEndpoint("https://uaa.test");
  c->SetUAAToken("bearer cf");
  c->SetUAARefreshToken("cf-refresh");
  c->SetOrganizationFields({"o", "org", {}});
  c->SetSpaceFields({"s", "dev", false});
  c->SetRegion("us-south");
  c->SetIAMToken("Bearer iam");
  c->SetIAMRefreshToken("iam-refresh");
  c->SetAccount({"a", "acct", "me"});

  c->ClearSession();
  // Takes the object as a parameter so that the same checks run on the live configuration and on
  // one loaded afresh.
  auto check = [](ReadWriter& r) {
    EXPECT_EQ(r.APIEndpoint(), "https://api.test");
    EXPECT_EQ(r.UAAEndpoint(), "https://uaa.test");
    EXPECT_EQ(r.Region(), "us-south");
    EXPECT_EQ(r.UAAToken(), "");
    EXPECT_EQ(r.UAARefreshToken(), "");
    EXPECT_EQ(r.IAMToken(), "");
    EXPECT_EQ(r.IAMRefreshToken(), "");
    EXPECT_FALSE(r.HasAccount());
    EXPECT_EQ(r.Account().Name, "");
    EXPECT_FALSE(r.HasOrganization());
    EXPECT_EQ(r.OrganizationFields().GUID, "");
    EXPECT_FALSE(r.HasSpace());
  };
  check(*c);
  check(*config());  // and the files agree
  EXPECT_TRUE(errors.empty());
}

TEST_F(CoreFixture, ClearAPIInfoDropsTargetAndRegionOnly) {
  auto c = config();
  c->SetAPIEndpoint("https://api.test");
  c->SetAPIVersion("2.150.0");
  c->SetRegion("eu-de");
  c->ClearAPIInfo();
  EXPECT_EQ(c->APIEndpoint(), "");
  EXPECT_EQ(c->APIVersion(), "2.150.0");
  EXPECT_EQ(c->Region(), "");
}

TEST_F(CoreFixture, ReloadCFRereadsOnlyTheCloudFoundryFile) {
  auto c = config();
  // Both halves must be loaded before the files are overwritten. Otherwise the first read would
  // pick up the new text and the test would prove nothing about ReloadCF.
  EXPECT_EQ(c->Region(), "");
  EXPECT_EQ(c->UAAToken(), "");
  WriteText(cfPath, R"({"ConfigVersion": 3, "AccessToken": "bearer other"})");
  WriteText(nbPath, R"({"Region": "changed"})");
  c->ReloadCF();
  EXPECT_EQ(c->UAAToken(), "bearer other");
  EXPECT_EQ(c->Region(), "");
}

TEST(NewCoreConfig, UsesTheStandardLocations) {
  ScopedTempDir tmp;
  ScopedEnv env;
  // Set before the configuration is built, so that the standard paths resolve inside the temporary
  // folder.
  env.Set("NIMBRA_HOME", tmp.path());
  auto c = NewCoreConfig([](const Error& e) { ADD_FAILURE() << e.Message(); });
  c->SetUAAToken("bearer t");
  c->SetRegion("r");
  EXPECT_EQ(json::parse(ReadText(tmp / ".nimbra/.cf/config.json"))["AccessToken"], "bearer t");
  EXPECT_EQ(json::parse(ReadText(tmp / ".nimbra/config.json"))["Region"], "r");
}

}  // namespace
}  // namespace sdk::configuration
