/*
 * Runs the IAM token client against a transport that answers from memory, so no network is needed.
 * The fixture writes a Cloud Foundry and an IAM session file into a temporary directory and opens
 * a configuration over them. A test sets the reply, calls an operation and then compares the
 * recorded request, the returned token and what the files or the configuration hold. The same
 * reply is given to each request until a test sets another.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "sdk/authentication/authentication.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/transport.h"

namespace sdk::authentication {
namespace {

using sdk::testing::ReadText;
using sdk::testing::ScopedEnv;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

nlohmann::json ReadJSON(const std::string& path) { return nlohmann::json::parse(ReadText(path)); }

// The identity server is always reached over https at "iam." beside the API
// endpoint; this transport plays it and records what it was sent.
class IdentityServer : public rest::Transport {
 public:
  struct Sent {
    std::string Method;
    std::string URL;
    rest::HeaderList Header;
    std::string Body;
  };

  // Delivery itself always succeeds here, so a 503 reaches the client as a reply and not as a
  // transport error.
  Result<rest::Reply> Send(const rest::Request& request) override {
    Sent sent{request.GetMethod(), request.URL(), request.Header(), ""};
    // The content comes in pieces; they are joined into a string of our own that can be compared
    // after the request is gone.
    for (const auto& piece : request.Content().Pieces()) sent.Body += *piece.Bytes;
    requests.push_back(std::move(sent));
    return rest::Reply{reply, std::nullopt};
  }

  // The type is JSON whatever the body, so the plain text "service unavailable" also arrives
  // labelled as JSON.
  void Reply(int status, std::string body) {
    reply.StatusCode = status;
    reply.Header = {{"Content-Type", "application/json"}};
    reply.Body = std::move(body);
  }

  rest::Response reply;
  std::vector<Sent> requests;
};

// The fields getToken adds to every grant, with the comma encoded as %2C. The expected bodies list
// fields by name, so refresh_token comes before this run and username after it.
const char* kFormSuffix = "response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=";

class IAMAuthRepositoryTest : public ::testing::Test {
 protected:
  // The client id and secret are pinned so that the Authorization header is known. Calling this
  // again puts both files back to the old pairs and opens a new configuration, which discards what
  // the last one had in memory.
  void SetUp() override {
    env.Set("NIMBRA_IAM_CLIENT_ID", "host-cli");
    env.Set("NIMBRA_IAM_CLIENT_SECRET", "s3cret");
    WriteText(cfPath, nlohmann::json{{"ConfigVersion", 3},
                                     {"Target", "https://api.eu-gb.nimbra.cloud"},
                                     {"AccessToken", "bearer OLD"},
                                     {"RefreshToken", "R0"}}
                          .dump(2));
    WriteText(nbPath,
              nlohmann::json{{"IAMToken", "bearer IOLD"}, {"IAMRefreshToken", "IR0"}}.dump(2));
    config = configuration::NewCoreConfigFromPath(cfPath, nbPath, [](const Error&) {});
  }

  // Each repository gets its own client but shares the fixture's server and configuration, so
  // effects can be checked after the repository is gone.
  std::unique_ptr<IAMAuthRepository> Repository() {
    rest::Client client;
    client.HTTPClient = &server;
    return NewIAMAuthRepository(*config, client);
  }

  // The order matters: the paths are built from dir, so it must be declared before them, and
  // config comes last so that it is destroyed before the directory.
  ScopedEnv env;
  ScopedTempDir dir;
  std::string cfPath = dir / ".cf/config.json";
  std::string nbPath = dir / "config.json";
  IdentityServer server;
  std::unique_ptr<configuration::ReadWriter> config;
};

TEST_F(IAMAuthRepositoryTest, RefreshStoresBothPairsWithTheReplysTokenType) {
  // The type is "Bearer" while the files hold "bearer", which shows that it comes from the reply.
  // The record does not list "expiration", so that key must be ignored.
  server.Reply(200, R"({"access_token":"IA","refresh_token":"IR","uaa_token":"UA",)"
                    R"("uaa_refresh_token":"UR","token_type":"Bearer","expiration":1})");

  Result<std::string> token = Repository()->RefreshToken();

  ASSERT_TRUE(token.ok()) << token.error().Message();
  EXPECT_EQ(*token, "Bearer IA");
  // Read from disk and not through config, to prove that the pairs were saved.
  const nlohmann::json nb = ReadJSON(nbPath);
  EXPECT_EQ(nb["IAMToken"], "Bearer IA");
  EXPECT_EQ(nb["IAMRefreshToken"], "IR");
  const nlohmann::json cf = ReadJSON(cfPath);
  EXPECT_EQ(cf["AccessToken"], "Bearer UA");
  EXPECT_EQ(cf["RefreshToken"], "UR");

  ASSERT_EQ(server.requests.size(), 1u);
  const IdentityServer::Sent& request = server.requests[0];
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.URL, "https://iam.eu-gb.nimbra.cloud/oidc/token");
  EXPECT_EQ(rest::HeaderValue(request.Header, "Authorization"),
            "Basic aG9zdC1jbGk6czNjcmV0");  // "host-cli:s3cret"
  EXPECT_EQ(rest::HeaderValue(request.Header, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Body, std::string("grant_type=refresh_token&refresh_token=IR0&") + kFormSuffix);
}

TEST_F(IAMAuthRepositoryTest, UpdatedAccountsAreSentEvenWhenEmpty) {
  server.Reply(200, R"({"access_token":"IA","refresh_token":"IR","uaa_token":"UA",)"
                    R"("uaa_refresh_token":"UR","token_type":"bearer"})");

  Result<std::string> token =
      Repository()->RefreshTokenWithUpdatedAccounts({/*AccountID=*/"bss-1", /*IMSAccountID=*/""});

  ASSERT_TRUE(token.ok()) << token.error().Message();
  EXPECT_EQ(*token, "bearer IA");
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(
      server.requests[0].Body,
      std::string("bss_account=bss-1&grant_type=refresh_token&ims_account=&refresh_token=IR0&") +
          kFormSuffix);
}

// The cases cover the fallback to errorMessage when the details are empty, details that win over
// the message, a code other than the invalid-token one, and a body that is not JSON, whose error
// is worded outside this client.
TEST_F(IAMAuthRepositoryTest, FailedRefreshReportsAndLeavesBothFilesUntouched) {
  struct Case {
    int status;
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {400,
       R"({"errorCode":"NBNIM0407E","errorMessage":"Provided refresh token is invalid",)"
       R"("errorDetails":""})",
       "Invalid token: Provided refresh token is invalid"},
      {400, R"({"errorCode":"NBNIM0407E","errorMessage":"Invalid","errorDetails":"Token expired"})",
       "Invalid token: Token expired"},
      {401, R"({"errorCode":"NBNIM0415E","errorMessage":"Client unknown"})",
       "Server error, Status code: 401; error code: NBNIM0415E, message: Client unknown"},
      {503, "service unavailable",
       "Error response from server. Status code: 503; message: service unavailable"},
  };
  // Whole texts are compared, so even a rewrite with the same tokens but another layout would
  // fail.
  const std::string cfBefore = ReadText(cfPath);
  const std::string nbBefore = ReadText(nbPath);
  for (const Case& c : cases) {
    server.Reply(c.status, c.body);
    Result<std::string> token = Repository()->RefreshToken();
    ASSERT_FALSE(token.ok()) << c.body;
    EXPECT_EQ(token.error().Message(), c.want);
    EXPECT_EQ(ReadText(cfPath), cfBefore) << c.body;
    EXPECT_EQ(ReadText(nbPath), nbBefore) << c.body;
  }
}

// Checks the form body of each login: "K/1" must go out as K%2F1, and the colons of the grant type
// as %3A.
TEST_F(IAMAuthRepositoryTest, LoginOperationsSendTheirGrant) {
  struct Case {
    const char* name;
    std::function<Status(IAMAuthRepository&)> login;
    std::string body;
  };
  const Case cases[] = {
      {"password", [](IAMAuthRepository& r) { return r.AuthenticatePassword("dev", "pw"); },
       std::string("grant_type=password&password=pw&") + kFormSuffix + "&username=dev"},
      {"apikey", [](IAMAuthRepository& r) { return r.AuthenticateAPIKey("K/1"); },
       std::string("apikey=K%2F1&grant_type=urn%3Aqel%3Aparams%3Aoauth%3Agrant-type%3Aapikey&") +
           kFormSuffix},
  };
  server.Reply(200, R"({"access_token":"IA","refresh_token":"IR","uaa_token":"UA",)"
                    R"("uaa_refresh_token":"UR","token_type":"bearer"})");
  for (const Case& c : cases) {
    // Without this the second case would find two requests and compare the first one's body.
    server.requests.clear();
    // A Status holds an error or nothing, so false means that the login succeeded.
    EXPECT_FALSE(c.login(*Repository())) << c.name;
    ASSERT_EQ(server.requests.size(), 1u) << c.name;
    EXPECT_EQ(server.requests[0].Body, c.body) << c.name;
  }
  EXPECT_EQ(config->IAMToken(), "bearer IA");
  EXPECT_EQ(config->UAAToken(), "bearer UA");
}

// While the command ran, another process rewrote both files: with a renewal
// of the same login, whose files then take the command's renewed pairs, or
// with another login (another cloud and region), whose files stay as it
// wrote them. The command goes on with its new pairs either way.
TEST_F(IAMAuthRepositoryTest, RenewalWritesOnlyIntoFilesOfItsOwnLogin) {
  server.Reply(200, R"({"access_token":"IA","refresh_token":"IR","uaa_token":"UA",)"
                    R"("uaa_refresh_token":"UR","token_type":"Bearer"})");
  for (const bool sameLogin : {true, false}) {
    SCOPED_TRACE(sameLogin ? "the same login" : "another login");
    // The first round has changed both files and the configuration, so each round starts afresh.
    SetUp();
    ASSERT_EQ(config->IAMToken(), "bearer IOLD");  // both files are read now
    ASSERT_EQ(config->UAAToken(), "bearer OLD");
    // The ordered form keeps the members in file order, so only the values set below differ from
    // what was there.
    auto cf = nlohmann::ordered_json::parse(ReadText(cfPath));
    cf["AccessToken"] = "bearer OTHER";
    cf["RefreshToken"] = "R-OTHER";
    auto nb = nlohmann::ordered_json::parse(ReadText(nbPath));
    nb["IAMToken"] = "bearer IOTHER";
    nb["IAMRefreshToken"] = "IR-OTHER";
    // Target marks the Cloud Foundry file as another login's, and Region the IAM file; each file
    // needs its own mark.
    if (!sameLogin) {
      cf["Target"] = "https://api.us-south.other.test";
      nb["Region"] = "us-south";
    }
    WriteText(cfPath, cf.dump(2));
    WriteText(nbPath, nb.dump(2));

    Result<std::string> token = Repository()->RefreshToken();

    ASSERT_TRUE(token.ok()) << token.error().Message();
    EXPECT_EQ(*token, "Bearer IA");
    // Checked for both rounds: the new pairs are held in memory even when the files are left
    // alone.
    EXPECT_EQ(config->UAAToken(), "Bearer UA");
    EXPECT_EQ(config->UAARefreshToken(), "UR");
    EXPECT_EQ(config->IAMRefreshToken(), "IR");
    if (sameLogin) {
      EXPECT_EQ(ReadJSON(cfPath)["AccessToken"], "Bearer UA");
      EXPECT_EQ(ReadJSON(cfPath)["RefreshToken"], "UR");
      EXPECT_EQ(ReadJSON(nbPath)["IAMToken"], "Bearer IA");
      EXPECT_EQ(ReadJSON(nbPath)["IAMRefreshToken"], "IR");
    } else {
      // Nothing at all may be written here, so the texts are compared and not just the tokens.
      EXPECT_EQ(ReadText(cfPath), cf.dump(2));
      EXPECT_EQ(ReadText(nbPath), nb.dump(2));
    }
  }
}

}  // namespace
}  // namespace sdk::authentication
