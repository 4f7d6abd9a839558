#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "sdk/authentication/authentication.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/test_server.h"

namespace sdk::authentication {
namespace {

using sdk::rest::testing::LocalServer;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

nlohmann::json ReadJSON(const std::string& path) { return nlohmann::json::parse(ReadText(path)); }

// A Cloud Foundry session whose login server is a local server that answers
// the token request with a scripted reply.
class UAARepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.On("POST", "/oauth/token", [this](const auto&, httplib::Response& res) {
      res.status = replyStatus;
      res.set_content(replyBody, replyType);
    });
    server.Start();
    WriteSession(server.Origin());
  }

  void WriteSession(const std::string& authorizationEndpoint) {
    WriteText(cfPath, nlohmann::json{{"ConfigVersion", 3},
                                     {"Target", "https://api.ng.nimbra.cloud"},
                                     {"AuthorizationEndpoint", authorizationEndpoint},
                                     {"AccessToken", "bearer OLD"},
                                     {"RefreshToken", "r/0+x="}}
                          .dump(2));
    WriteText(nbPath,
              nlohmann::json{{"IAMToken", "bearer IOLD"}, {"IAMRefreshToken", "IR0"}}.dump(2));
    config = configuration::NewCoreConfigFromPath(
        cfPath, nbPath, [this](const Error& e) { configErrors.push_back(e.Message()); });
  }

  void Reply(int status, std::string body, std::string type = "application/json") {
    replyStatus = status;
    replyBody = std::move(body);
    replyType = std::move(type);
  }

  std::unique_ptr<UAARepository> Repository() { return NewUAARepository(*config, rest::Client{}); }

  ScopedTempDir dir;
  std::string cfPath = dir / ".cf/config.json";
  std::string nbPath = dir / "config.json";
  LocalServer server;
  int replyStatus = 200;
  std::string replyBody;
  std::string replyType = "application/json";
  std::unique_ptr<configuration::ReadWriter> config;
  std::vector<std::string> configErrors;
};

TEST_F(UAARepositoryTest, RefreshStoresTheNewPairAndReturnsTheStoredToken) {
  Reply(200, R"({"access_token":"A","token_type":"bearer","refresh_token":"R","expires_in":599})");

  Result<std::string> token = Repository()->RefreshToken();

  ASSERT_TRUE(token.ok()) << token.error().Message();
  EXPECT_EQ(*token, "bearer A");
  const nlohmann::json cf = ReadJSON(cfPath);
  EXPECT_EQ(cf["AccessToken"], "bearer A");
  EXPECT_EQ(cf["RefreshToken"], "R");
  EXPECT_EQ(config->UAARefreshToken(), "R");
  EXPECT_TRUE(configErrors.empty());

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/oauth/token");
  EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=r%2F0%2Bx%3D&scope=");
  EXPECT_EQ(request.header("Authorization"), "Basic Y2Y6");  // "cf:"
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.header("Accept"), "application/json");
}

TEST_F(UAARepositoryTest, FailedRefreshReportsAndLeavesBothFilesUntouched) {
  struct Case {
    int status;
    const char* body;
    const char* type;
    const char* want;
  };
  const Case cases[] = {
      {401, R"({"error":"invalid-token","error_description":"Token has expired"})",
       "application/json", "Invalid token: Token has expired"},
      {401, R"({"error":"invalid_grant","error_description":"Invalid refresh token"})",
       "application/json",
       "Server error, Status code: 401; error code: invalid_grant, message: Invalid refresh token"},
      {502, "<html>Bad Gateway</html>", "text/html",
       "Error response from server. Status code: 502; message: <html>Bad Gateway</html>"},
      // A failure that names no code is still a failure.
      {500, R"({"message":"internal"})", "application/json",
       "Server error, Status code: 500; error code: , message: "},
      // Storing "bearer " would end the session the user still has.
      {200, R"({"token_type":"bearer","refresh_token":"R"})", "application/json",
       "Server error, Status code: 200; error code: , message: the reply holds no access token"},
  };
  const std::string cfBefore = ReadText(cfPath);
  const std::string nbBefore = ReadText(nbPath);
  for (const Case& c : cases) {
    Reply(c.status, c.body, c.type);
    Result<std::string> token = Repository()->RefreshToken();
    ASSERT_FALSE(token.ok()) << c.body;
    EXPECT_EQ(token.error().Message(), c.want);
    EXPECT_EQ(ReadText(cfPath), cfBefore) << c.body;
    EXPECT_EQ(ReadText(nbPath), nbBefore) << c.body;
    EXPECT_EQ(config->UAAToken(), "bearer OLD");
  }
}

TEST_F(UAARepositoryTest, UnreachableLoginServerIsATransportFailure) {
  LocalServer gone;  // a port that served once and is closed now
  gone.Start();
  gone.Stop();
  for (const std::string& endpoint : {gone.Origin(), std::string()}) {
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
      {"password", [](UAARepository& r) { return r.AuthenticatePassword("dev@x.io", "p&w d"); },
       "grant_type=password&password=p%26w+d&scope=&username=dev%40x.io"},
      {"sso", [](UAARepository& r) { return r.AuthenticateSSO("PASS1"); },
       "grant_type=password&passcode=PASS1&scope="},
      {"apikey", [](UAARepository& r) { return r.AuthenticateAPIKey("K-1"); },
       "grant_type=password&password=K-1&scope=&username=apikey"},
  };
  Reply(200, R"({"access_token":"A2","token_type":"bearer","refresh_token":"R2"})");
  for (const Case& c : cases) {
    const size_t before = server.Requests().size();
    EXPECT_FALSE(c.login(*Repository())) << c.name;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    EXPECT_EQ(requests.back().body, c.body) << c.name;
    EXPECT_EQ(requests.back().header("Authorization"), "Basic Y2Y6") << c.name;
  }
  EXPECT_EQ(ReadJSON(cfPath)["AccessToken"], "bearer A2");
  EXPECT_EQ(ReadJSON(cfPath)["RefreshToken"], "R2");
}

}  // namespace
}  // namespace sdk::authentication
