#include "sdk/configuration/host_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "sdk/configuration/testing.h"
#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

using sdk::testing::MakeToken;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

const char* const kDefaultHostFile =
    "{\n"
    "  \"Region\": \"\",\n"
    "  \"IAMToken\": \"\",\n"
    "  \"IAMRefreshToken\": \"\",\n"
    "  \"Account\": {\n"
    "    \"GUID\": \"\",\n"
    "    \"Name\": \"\",\n"
    "    \"Owner\": \"\"\n"
    "  },\n"
    "  \"PluginRepos\": [\n"
    "    {\n"
    "      \"Name\": \"Nimbra\",\n"
    "      \"URL\": \"https://plugins.nimbra.cloud\"\n"
    "    }\n"
    "  ],\n"
    "  \"Locale\": \"\",\n"
    "  \"Trace\": \"\",\n"
    "  \"ColorEnabled\": \"\",\n"
    "  \"HTTPTimeout\": 0,\n"
    "  \"CLIInfoEndpoint\": \"\",\n"
    "  \"CheckCLIVersionDisabled\": false,\n"
    "  \"UsageStatsDisabled\": false\n"
    "}";

struct HostRepoFixture : ::testing::Test {
  ScopedTempDir tmp;
  std::string path = tmp / ".nimbra/config.json";
  std::vector<std::string> errors;

  std::unique_ptr<hostConfigRepository> repo() {
    return std::make_unique<hostConfigRepository>(
        std::make_shared<DiskPersistor>(path),
        [this](const Error& e) { errors.push_back(e.Message()); });
  }
};

TEST_F(HostRepoFixture, FirstUseCreatesFileWithDefaults) {
  auto r = repo();
  EXPECT_FALSE(sdk::files::FileExists(path));  // making it reads nothing
  EXPECT_EQ(r->Region(), "");
  EXPECT_EQ(ReadText(path), kDefaultHostFile);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(r->HTTPTimeout(), 0);
  EXPECT_FALSE(r->CheckCLIVersionDisabled());
  ASSERT_EQ(r->PluginRepos().size(), 1u);
  EXPECT_EQ(r->PluginRepos()[0].Name, "Nimbra");
}

TEST_F(HostRepoFixture, FileWithMissingKeysLoadsAndNextWriterCompletesIt) {
  WriteText(path, R"({"Region": "us-south", "HTTPTimeout": 30, "Unknown": [1, 2]})");
  auto r = repo();
  EXPECT_EQ(r->Region(), "us-south");
  EXPECT_EQ(r->HTTPTimeout(), 30);
  EXPECT_EQ(r->Locale(), "");
  EXPECT_TRUE(r->PluginRepos().empty());  // an existing file gets no default repository
  EXPECT_TRUE(errors.empty());

  r->SetLocale("fr_FR");
  auto written = nlohmann::ordered_json::parse(ReadText(path));
  std::vector<std::string> keys;
  for (auto& [k, v] : written.items()) keys.push_back(k);
  // The member it does not know stays after the one it followed.
  EXPECT_EQ(keys, (std::vector<std::string>{"Region", "IAMToken", "IAMRefreshToken", "Account",
                                            "PluginRepos", "Locale", "Trace", "ColorEnabled",
                                            "HTTPTimeout", "Unknown", "CLIInfoEndpoint",
                                            "CheckCLIVersionDisabled", "UsageStatsDisabled"}));
  EXPECT_EQ(written["Unknown"], nlohmann::ordered_json({1, 2}));
  EXPECT_EQ(written["Locale"], "fr_FR");
  EXPECT_EQ(written["HTTPTimeout"], 30);
  EXPECT_TRUE(written["PluginRepos"].is_null());
}

TEST_F(HostRepoFixture, InvalidJSONReportsOnceOnFirstReader) {
  WriteText(path, "{not json");
  auto r = repo();
  EXPECT_EQ(r->IAMToken(), "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("config.json"), std::string::npos);
  EXPECT_EQ(r->Region(), "");
  EXPECT_EQ(r->Account().GUID, "");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(ReadText(path), "{not json");  // readers never rewrite it
}

// A member of an unexpected type is reported; the file keeps it as it is
// until a writer sets that member.
TEST_F(HostRepoFixture, WrongTypeIsReportedAndTheRestStillLoads) {
  WriteText(path, R"({"Region": "eu-de", "HTTPTimeout": "soon", "Locale": "de_DE"})");
  auto r = repo();
  EXPECT_EQ(r->Region(), "eu-de");
  EXPECT_EQ(r->Locale(), "de_DE");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("HTTPTimeout"), std::string::npos);

  r->SetIAMToken("Bearer new");
  auto written = nlohmann::ordered_json::parse(ReadText(path));
  EXPECT_EQ(written["HTTPTimeout"], "soon");
  EXPECT_EQ(written["IAMToken"], "Bearer new");
  r->SetHTTPTimeout(30);
  EXPECT_EQ(nlohmann::ordered_json::parse(ReadText(path))["HTTPTimeout"], 30);
  EXPECT_EQ(errors.size(), 1u);
}

// A file that could not be read is the host's to mend: writers keep their
// change in memory and report the damage again instead of replacing it.
TEST_F(HostRepoFixture, DamagedFileIsNeverRewritten) {
  for (const std::string content : {"{\"Region\": \"eu-de\",}", "{\"Region\": \"eu", "", "[1]"}) {
    SCOPED_TRACE(content);
    errors.clear();
    WriteText(path, content);
    auto r = repo();
    EXPECT_EQ(r->Region(), "");
    ASSERT_EQ(errors.size(), 1u);
    r->SetIAMToken("Bearer new");
    r->SetIAMRefreshToken("refresh");
    EXPECT_EQ(ReadText(path), content);
    EXPECT_EQ(errors, std::vector<std::string>(3, errors[0]));
    EXPECT_EQ(r->IAMToken(), "Bearer new");
  }
}

TEST_F(HostRepoFixture, ThrowingHandlerNeverCausesASecondLoad) {
  WriteText(path, "[");
  int calls = 0;
  hostConfigRepository r(std::make_shared<DiskPersistor>(path), [&](const Error&) {
    ++calls;
    throw std::runtime_error("stop");
  });
  EXPECT_THROW(r.Region(), std::runtime_error);
  WriteText(path, R"({"Region": "later"})");
  EXPECT_EQ(r.Region(), "");  // no reload, no second report, lock released
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(r.SetRegion("x"), std::runtime_error);  // not saved over what it never read
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadText(path), R"({"Region": "later"})");
  EXPECT_EQ(r.Region(), "x");
}

// An IAM renewal rewrites two members and gives back everything else the
// file held, members this repository has never heard of included, in place.
TEST_F(HostRepoFixture, RewriteKeepsUnknownMembersInPlace) {
  auto doc = nlohmann::ordered_json::parse(kDefaultHostFile);
  doc["IAMToken"] = "Bearer old";
  doc["IAMRefreshToken"] = "r-old";
  doc["Account"] = {{"GUID", "acct"}, {"Type", "trial"}, {"Name", "a"}, {"Owner", "o"}};
  doc["PluginRepos"][0]["Mirror"] = {{"URL", "https://mirror.test"}};
  doc["PluginRepos"].push_back({{"Name", "Other"}, {"URL", "https://other.test"}, {"Rank", 2}});
  doc["UsageStatsDisabled"] = true;
  doc["SSO"] = {{"Enabled", true}};
  nlohmann::ordered_json file = {{"Schema", 2}};
  for (auto& [k, v] : doc.items()) file[k] = v;
  const std::string text = file.dump(2);
  WriteText(path, text);

  auto r = repo();
  EXPECT_EQ(r->IAMToken(), "Bearer old");
  r->SetIAMToken("Bearer new");
  r->SetIAMRefreshToken("r-new");
  auto want = file;
  want["IAMToken"] = "Bearer new";
  want["IAMRefreshToken"] = "r-new";
  EXPECT_EQ(ReadText(path), want.dump(2));

  // Removing a repository takes its unknown members along, and only those.
  r->UnSetPluginRepo("nimbra");
  auto repos = nlohmann::ordered_json::parse(ReadText(path))["PluginRepos"];
  EXPECT_EQ(repos, nlohmann::ordered_json::parse(
                       R"([{"Name": "Other", "URL": "https://other.test", "Rank": 2}])"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(HostRepoFixture, PluginReposMatchIgnoringCase) {
  auto r = repo();
  auto found = r->PluginRepo("NIMBRA");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Name, "Nimbra");
  EXPECT_FALSE(r->PluginRepo("other"));

  r->SetPluginRepo({"nimbra", "https://second.example"});
  ASSERT_EQ(r->PluginRepos().size(), 2u);
  EXPECT_EQ(r->PluginRepo("Nimbra")->URL, DefaultPluginRepoURL());  // the first wins

  r->UnSetPluginRepo("NIMBRA");
  ASSERT_EQ(r->PluginRepos().size(), 1u);
  EXPECT_EQ(r->PluginRepos()[0].URL, "https://second.example");
  r->UnSetPluginRepo("absent");
  EXPECT_EQ(r->PluginRepos().size(), 1u);

  // A second repository over the same file sees what was saved.
  EXPECT_EQ(repo()->PluginRepos()[0].Name, "nimbra");
}

TEST_F(HostRepoFixture, AccountEndpointAndClearing) {
  auto r = repo();
  r->SetAccount({"", "name only", "owner"});
  EXPECT_FALSE(r->HasAccount());
  r->SetAccount({"guid-1", "acct", "owner"});
  EXPECT_TRUE(r->HasAccount());

  EXPECT_EQ(r->CLIInfoEndpoint(), DefaultCLIInfoEndpoint());
  EXPECT_EQ(DefaultCLIInfoEndpoint().rfind("https://", 0), 0u);
  EXPECT_EQ(DefaultCLIInfoEndpoint().substr(DefaultCLIInfoEndpoint().size() - 5), "/info");
  r->SetCLIInfoEndpoint("https://info.test/info");
  EXPECT_EQ(r->CLIInfoEndpoint(), "https://info.test/info");
  r->SetCLIInfoEndpoint("");
  EXPECT_EQ(r->CLIInfoEndpoint(), DefaultCLIInfoEndpoint());
  EXPECT_EQ(nlohmann::json::parse(ReadText(path))["CLIInfoEndpoint"], "");

  r->SetRegion("us-south");
  r->SetLocale("en_US");
  r->SetIAMToken("Bearer abc");
  r->SetIAMRefreshToken("def");
  r->ClearAPICache();
  EXPECT_EQ(r->Region(), "");
  EXPECT_EQ(r->IAMToken(), "Bearer abc");

  r->SetRegion("us-south");
  r->ClearSession();
  EXPECT_EQ(r->IAMToken(), "");
  EXPECT_EQ(r->IAMRefreshToken(), "");
  EXPECT_EQ(r->Account().GUID, "");
  EXPECT_EQ(r->Account().Owner, "");
  EXPECT_EQ(r->Region(), "us-south");
  EXPECT_EQ(r->Locale(), "en_US");
  EXPECT_EQ(r->PluginRepos().size(), 1u);

  auto saved = repo();
  EXPECT_EQ(saved->Region(), "us-south");
  EXPECT_EQ(saved->IAMToken(), "");
  EXPECT_TRUE(errors.empty());
}

TEST_F(HostRepoFixture, FailedSaveKeepsChangeInMemory) {
  auto r = repo();
  EXPECT_EQ(r->Region(), "");
  // Put a file where the directory was: the next save cannot succeed.
  std::filesystem::remove_all(tmp / ".nimbra");
  WriteText(tmp / ".nimbra", "blocking file");

  r->SetRegion("eu-gb");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(r->Region(), "eu-gb");
  EXPECT_EQ(ReadText(tmp / ".nimbra"), "blocking file");
}

// Counts loads and answers slowly, so concurrent first users overlap.
struct CountingPersistor : Persistor {
  std::atomic<int> loads{0};
  std::atomic<int> saves{0};
  Status Load(nlohmann::ordered_json& data) override {
    ++loads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    data = {{"Region", "r"}, {"HTTPTimeout", 5}};
    return std::nullopt;
  }
  Status Save(const nlohmann::ordered_json&) override {
    ++saves;
    return std::nullopt;
  }
};

TEST(HostConfigRepository, ConcurrentFirstUseLoadsOnce) {
  auto persistor = std::make_shared<CountingPersistor>();
  hostConfigRepository r(persistor, [](const Error& e) { ADD_FAILURE() << e.Message(); });
  std::vector<std::thread> threads;
  std::atomic<int> matches{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      if (i % 3 == 0) {
        r.SetHTTPTimeout(10 + i);
      } else if (r.Region() == "r") {
        ++matches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(persistor->loads, 1);
  EXPECT_EQ(persistor->saves, 2);
  EXPECT_EQ(matches, 4);
}

TEST(NewIAMTokenInfo, ReadsAccountClaims) {
  const std::string claims = R"({"iam_id":"x","account":{"bss":"bss-123","ims":"ims-456"}})";
  struct Case {
    const char* name;
    std::string token;
    std::string bss, ims;
  };
  std::string urlSafe = MakeToken(R"({"account":{"bss":"??>>??"}})");
  ASSERT_NE(urlSafe.find_first_of("+/", 7), std::string::npos);
  for (auto& c : urlSafe) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  const Case cases[] = {
      {"full token", MakeToken(claims), "bss-123", "ims-456"},
      {"no type prefix", MakeToken(claims, ""), "", ""},
      {"no account claim", MakeToken(R"({"sub":"me"})"), "", ""},
      {"one padding sign restored", MakeToken(R"({"account":{"bss":"a"}})"), "a", ""},
      {"no padding needed", MakeToken(R"({"account":{"bss":"ab"}})"), "ab", ""},
      {"two padding signs restored", MakeToken(R"({"account":{"bss":"abc"}})"), "abc", ""},
      {"URL-safe alphabet", urlSafe, "", ""},
      {"claims not JSON", MakeToken("not json"), "", ""},
      {"account of wrong type", MakeToken(R"({"account":{"bss":7}})"), "", ""},
      {"two segments only", "bearer a.b", "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = NewIAMTokenInfo(c.token);
    EXPECT_EQ(info.Accounts.AccountID, c.bss);
    EXPECT_EQ(info.Accounts.IMSAccountID, c.ims);
  }
}

std::string iamToken(const std::string& iamID, const std::string& account, const std::string& jti) {
  return MakeToken(R"({"iam_id":")" + iamID + R"(","account":{"bss":")" + account +
                   R"(","ims":"i-1"},"jti":")" + jti + R"("})");
}

// The IAM pair of the host file follows the rule of the session file: a
// renewal's pair goes into the file only while it names the same IAM login
// (region, user, account) as when the command read it; another login's file
// is left as that login wrote it.
TEST_F(HostRepoFixture, IAMRenewalKeepsToItsOwnLogin) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::ordered_json&)> rewrite;  // another process's
    bool sameLogin;
  };
  const Case cases[] = {
      {"the same login renewed",
       [](nlohmann::ordered_json& f) { f["IAMToken"] = iamToken("iam-1", "acct-1", "2"); }, true},
      {"another region", [](nlohmann::ordered_json& f) { f["Region"] = "eu-de"; }, false},
      {"another user",
       [](nlohmann::ordered_json& f) { f["IAMToken"] = iamToken("iam-2", "acct-1", "2"); }, false},
      {"another account",
       [](nlohmann::ordered_json& f) { f["IAMToken"] = iamToken("iam-1", "acct-2", "2"); }, false},
      {"signed out",
       [](nlohmann::ordered_json& f) {
         f["IAMToken"] = "";
         f["IAMRefreshToken"] = "";
       },
       false},
  };
  const std::string renewed = iamToken("iam-1", "acct-1", "3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    auto mine = nlohmann::ordered_json::parse(kDefaultHostFile);
    mine["Region"] = "us-south";
    mine["IAMToken"] = iamToken("iam-1", "acct-1", "1");
    mine["IAMRefreshToken"] = "r-old";
    WriteText(path, mine.dump(2));
    auto r = repo();
    ASSERT_EQ(r->IAMToken(), mine["IAMToken"]);  // read at the command's start
    auto other = mine;
    other["IAMRefreshToken"] = "r-other";
    c.rewrite(other);
    const std::string otherText = other.dump(2);
    WriteText(path, otherText);

    r->SetRenewedIAMTokens(renewed, "r-new");

    EXPECT_EQ(r->IAMToken(), renewed);
    EXPECT_EQ(r->IAMRefreshToken(), "r-new");
    if (c.sameLogin) {
      auto want = other;
      want["IAMToken"] = renewed;
      want["IAMRefreshToken"] = "r-new";
      EXPECT_EQ(ReadText(path), want.dump(2));
    } else {
      EXPECT_EQ(ReadText(path), otherText);
    }
    EXPECT_TRUE(errors.empty());
  }
}

// The host file has the bound of every configuration file: a save that
// would pass it is refused and reported, the file left byte for byte.
TEST_F(HostRepoFixture, SavePastTheFileBoundIsRefused) {
  auto doc = nlohmann::ordered_json::parse(kDefaultHostFile);
  doc["IAMToken"] = "Bearer old";
  doc["Padding"] = "";
  const size_t frame = doc.dump(2).size();
  doc["Padding"] = std::string(kMaxConfigFileBytes - 100 - frame, 'p');
  const std::string text = doc.dump(2);
  WriteText(path, text);
  auto r = repo();
  ASSERT_EQ(r->IAMToken(), "Bearer old");

  r->SetIAMTokens("Bearer " + std::string(200, 't'), "r-new");

  EXPECT_EQ(errors, std::vector<std::string>{"write " + path + ": larger than " +
                                             std::to_string(kMaxConfigFileBytes) + " bytes"});
  EXPECT_EQ(ReadText(path), text);
}

}  // namespace
}  // namespace sdk::configuration
