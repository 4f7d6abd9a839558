#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "sdk/authentication/authentication.h"
#include "sdk/configuration/cf_config.h"
#include "sdk/configuration/persistor.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/test_server.h"

namespace sdk::authentication {
namespace {

using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

nlohmann::json ReadJSON(const std::string& path) { return nlohmann::json::parse(ReadText(path)); }

// A Cloud Foundry session whose login server is the local emulator.
class UAARepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu.Start();
    emu.SetTokens({"", kRefreshToken, "", ""});
    WriteSession(emu.HttpUrl());
  }

  void WriteSession(const std::string& authorizationEndpoint,
                    const std::string& accessToken = "bearer OLD") {
    WriteText(cfPath, nlohmann::json{{"ConfigVersion", 3},
                                     {"Target", "https://api.ng.nimbra.cloud"},
                                     {"AuthorizationEndpoint", authorizationEndpoint},
                                     {"AccessToken", accessToken},
                                     {"RefreshToken", kRefreshToken}}
                          .dump(2));
    WriteText(nbPath,
              nlohmann::json{{"IAMToken", "bearer IOLD"}, {"IAMRefreshToken", "IR0"}}.dump(2));
    config = configuration::NewCoreConfigFromPath(
        cfPath, nbPath, [this](const Error& e) { configErrors.push_back(e.Message()); });
  }

  std::unique_ptr<UAARepository> Repository() { return NewUAARepository(*config, rest::Client{}); }

  // Characters that must be encoded in a form body.
  static constexpr const char* kRefreshToken = "r/0+x=";
  ScopedTempDir dir;
  std::string cfPath = dir / ".cf/config.json";
  std::string nbPath = dir / "config.json";
  emulator::Emulator emu;
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  std::unique_ptr<configuration::ReadWriter> config;
  std::vector<std::string> configErrors;
};

TEST_F(UAARepositoryTest, RefreshStoresTheNewPairAndReturnsTheStoredToken) {
  Result<std::string> token = Repository()->RefreshToken();

  ASSERT_TRUE(token.ok()) << token.error().Message();
  const emulator::Tokens issued = emu.CurrentTokens();
  EXPECT_EQ(*token, "bearer " + issued.uaaAccess);
  const nlohmann::json cf = ReadJSON(cfPath);
  EXPECT_EQ(cf["AccessToken"], "bearer " + issued.uaaAccess);
  EXPECT_EQ(cf["RefreshToken"], issued.uaaRefresh);
  EXPECT_EQ(config->UAARefreshToken(), issued.uaaRefresh);
  EXPECT_TRUE(configErrors.empty());

  const auto requests = emu.Requests("POST", "/oauth/token");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=r%2F0%2Bx%3D&scope=");
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic Y2Y6");  // "cf:"
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST_F(UAARepositoryTest, FailedRefreshReportsAndLeavesBothFilesUntouched) {
  struct Case {
    emulator::Reply reply;
    const char* want;
  };
  const Case cases[] = {
      {emulator::Reply::Json(401, R"({"error":"invalid-token","error_description":"expired"})"),
       "Invalid token: expired"},
      {emulator::Reply::Json(401, R"({"error":"invalid_grant","error_description":"bad token"})"),
       "Server error, Status code: 401; error code: invalid_grant, message: bad token"},
      {emulator::Reply::Text(502, "Bad Gateway"),
       "Error response from server. Status code: 502; message: Bad Gateway"},
      // A failure that names no code is still a failure.
      {emulator::Reply::Json(500, R"({"message":"internal"})"),
       "Server error, Status code: 500; error code: , message: "},
      // Storing "bearer " would end the session the user still has.
      {emulator::Reply::Json(200, R"({"token_type":"bearer","refresh_token":"R"})"),
       "Server error, Status code: 200; error code: , message: the reply holds no access token"},
  };
  const std::string cfBefore = ReadText(cfPath);
  const std::string nbBefore = ReadText(nbPath);
  for (const Case& c : cases) {
    emu.Queue("POST", "/oauth/token", c.reply);
    Result<std::string> token = Repository()->RefreshToken();
    ASSERT_FALSE(token.ok()) << c.reply.body;
    EXPECT_EQ(token.error().Message(), c.want);
    EXPECT_EQ(ReadText(cfPath), cfBefore) << c.reply.body;
    EXPECT_EQ(ReadText(nbPath), nbBefore) << c.reply.body;
    EXPECT_EQ(config->UAAToken(), "bearer OLD");
  }
}

TEST_F(UAARepositoryTest, ExpiredRefreshTokenIsAnInvalidToken) {
  emu.SetTokens({"", "another-refresh-token", "", ""});
  Result<std::string> token = Repository()->RefreshToken();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().Message(), "Invalid token: Invalid refresh token (expired or revoked)");
}

TEST_F(UAARepositoryTest, UnreachableLoginServerIsATransportFailure) {
  emulator::Emulator gone;  // a port that served once and is closed now
  gone.Start();
  gone.Stop();
  for (const std::string& endpoint : {gone.HttpUrl(), std::string()}) {
    WriteSession(endpoint);
    const std::string cfBefore = ReadText(cfPath);
    Result<std::string> token = Repository()->RefreshToken();
    ASSERT_FALSE(token.ok()) << endpoint;
    EXPECT_FALSE(token.error().Message().empty());
    EXPECT_EQ(ReadText(cfPath), cfBefore);
  }
}

TEST_F(UAARepositoryTest, LoginOperationsSendTheirGrantAndStoreTheTokens) {
  struct Case {
    const char* name;
    std::function<Status(UAARepository&)> login;
    const char* body;
  };
  const Case cases[] = {
      {"password",
       [](UAARepository& r) { return r.AuthenticatePassword("developer@example.com", "secret"); },
       "grant_type=password&password=secret&scope=&username=developer%40example.com"},
      {"sso", [](UAARepository& r) { return r.AuthenticateSSO("PASS 1"); },
       "grant_type=password&passcode=PASS+1&scope="},
      {"apikey", [](UAARepository& r) { return r.AuthenticateAPIKey("emulator-api-key"); },
       "grant_type=password&password=emulator-api-key&scope=&username=apikey"},
  };
  for (const Case& c : cases) {
    emu.ClearRequests();
    // The emulator knows no passcodes; what matters here is the request.
    if (std::string(c.name) == "sso") {
      emu.Queue("POST", "/oauth/token",
                emulator::Reply::Json(200, R"({"access_token":"S","token_type":"bearer"})"));
    }
    EXPECT_FALSE(c.login(*Repository())) << c.name;
    const auto requests = emu.Requests("POST", "/oauth/token");
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic Y2Y6") << c.name;
  }
  const emulator::Tokens issued = emu.CurrentTokens();
  EXPECT_EQ(ReadJSON(cfPath)["AccessToken"], "bearer " + issued.uaaAccess);
  EXPECT_EQ(ReadJSON(cfPath)["RefreshToken"], issued.uaaRefresh);
}

// The session file as each save left it, in order.
struct RecordingPersistor : configuration::CFConfigPersistor {
  explicit RecordingPersistor(const std::string& path)
      : disk(configuration::NewCFConfigDiskPersistor(path)) {}
  bool Exists() override { return disk->Exists(); }
  Status Load(nlohmann::ordered_json& data) override { return disk->Load(data); }
  Status Save(const nlohmann::ordered_json& data) override {
    saved.push_back(data);
    return disk->Save(data);
  }
  Result<files::FileLock> Lock() override { return disk->Lock(); }
  std::shared_ptr<configuration::CFConfigPersistor> disk;
  std::vector<nlohmann::ordered_json> saved;
};

// A renewal stores its pair in one save: a process ended at any moment
// leaves either the old pair or the new one, never a new access token beside
// a spent refresh token.
TEST_F(UAARepositoryTest, RenewalSavesThePairInOneWrite) {
  auto recording = std::make_shared<RecordingPersistor>(cfPath);
  config = configuration::NewCoreConfigFromPersistor(
      recording, std::make_shared<configuration::DiskPersistor>(nbPath),
      [this](const Error& e) { configErrors.push_back(e.Message()); });

  Result<std::string> token = Repository()->RefreshToken();

  ASSERT_TRUE(token.ok()) << token.error().Message();
  const emulator::Tokens issued = emu.CurrentTokens();
  ASSERT_EQ(recording->saved.size(), 1u);
  EXPECT_EQ(recording->saved[0]["AccessToken"], "bearer " + issued.uaaAccess);
  EXPECT_EQ(recording->saved[0]["RefreshToken"], issued.uaaRefresh);
  EXPECT_TRUE(configErrors.empty());
}

// Another process renewed the session since this one read it: its pair is
// taken from the file, and the refresh token it spent is not sent again.
// Without that process (the file still holds our refresh token), or when
// the lock cannot be had, the renewal goes ahead as ever.
TEST_F(UAARepositoryTest, PairStoredByAnotherProcessIsTakenInsteadOfRenewing) {
  struct Case {
    const char* name;
    bool otherRenewed;
    bool lockBlocked;  // a directory where the lock file belongs
  };
  const Case cases[] = {
      {"renewed elsewhere", true, false},
      {"renewed nowhere", false, false},
      {"no lock to be had", false, true},
  };
  for (const Case& c : cases) {
    emu.SetTokens({"", kRefreshToken, "", ""});
    WriteSession(emu.HttpUrl());
    std::filesystem::remove_all(cfPath + ".lock");
    if (c.lockBlocked) std::filesystem::create_directories(cfPath + ".lock");
    emu.ClearRequests();
    ASSERT_EQ(config->UAAToken(), "bearer OLD");  // the session is read now
    if (c.otherRenewed) {
      auto cf = nlohmann::ordered_json::parse(ReadText(cfPath));
      cf["AccessToken"] = "bearer FROM-OTHER";
      cf["RefreshToken"] = "R-OTHER";
      WriteText(cfPath, cf.dump(2));
    }
    const std::string before = ReadText(cfPath);

    Result<std::string> token = Repository()->RefreshToken();

    ASSERT_TRUE(token.ok()) << c.name << ": " << token.error().Message();
    const size_t requests = emu.Requests("POST", "/oauth/token").size();
    if (c.otherRenewed) {
      EXPECT_EQ(*token, "bearer FROM-OTHER") << c.name;
      EXPECT_EQ(config->UAARefreshToken(), "R-OTHER") << c.name;
      EXPECT_EQ(requests, 0u) << c.name;
      EXPECT_EQ(ReadText(cfPath), before) << c.name;
    } else {
      const emulator::Tokens issued = emu.CurrentTokens();
      EXPECT_EQ(*token, "bearer " + issued.uaaAccess) << c.name;
      EXPECT_EQ(requests, 1u) << c.name;
      EXPECT_EQ(ReadJSON(cfPath)["RefreshToken"], issued.uaaRefresh) << c.name;
    }
    EXPECT_TRUE(configErrors.empty()) << c.name;
  }
}

// Another login took the session file while this command ran (the user
// signed in to another cloud, or as another user, in another terminal): its
// pair is not taken, since it would carry this command's requests with that
// login's bearer token to this command's services. The command renews with
// its own refresh token at its own login server, goes on with that pair, and
// leaves the file to the other login byte for byte.
TEST_F(UAARepositoryTest, AnotherLoginsPairIsNeitherTakenNorOverwritten) {
  emulator::User stranger;
  stranger.guid = "u-other";
  // Each case differs from the command's login in one member only.
  struct Case {
    const char* name;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"another cloud", "Target", "https://api.other.test"},
      {"another login server", "AuthorizationEndpoint", "https://login.other.test"},
      {"another UAA", "UaaEndpoint", "https://uaa.other.test"},
      {"another user of the same name", "AccessToken",
       "bearer " + emulator::MakeUaaToken(stranger)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu.SetTokens({"", kRefreshToken, "", ""});
    WriteSession(emu.HttpUrl(), "bearer " + emu.CurrentTokens().uaaAccess);
    emu.ClearRequests();
    ASSERT_TRUE(config->IsLoggedIn());  // the session is read now
    auto other = nlohmann::ordered_json::parse(ReadText(cfPath));
    other["AccessToken"] = "bearer " + emulator::MakeUaaToken(emu.CurrentScenario().user);
    other["RefreshToken"] = "R-OTHER";
    other[c.key] = c.value;
    const std::string otherText = other.dump(2);
    WriteText(cfPath, otherText);

    Result<std::string> token = Repository()->RefreshToken();

    ASSERT_TRUE(token.ok()) << token.error().Message();
    const emulator::Tokens issued = emu.CurrentTokens();
    EXPECT_EQ(*token, "bearer " + issued.uaaAccess);
    EXPECT_EQ(config->UAARefreshToken(), issued.uaaRefresh);
    const auto requests = emu.Requests("POST", "/oauth/token");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=r%2F0%2Bx%3D&scope=");
    EXPECT_EQ(ReadText(cfPath), otherText);
    EXPECT_TRUE(configErrors.empty());
  }
}

}  // namespace
}  // namespace sdk::authentication
