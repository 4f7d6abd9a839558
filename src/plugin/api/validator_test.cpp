/*
 * Runs the validator client against an emulated service and checks the exact text a user would
 * read, what is printed, and the requests that arrive. Replies come about in two ways: queued ones
 * are served as given, which fixes the input of the message tests, while the others are judged by
 * the emulator's own validator. The fixture starts the emulator, publishes one good and one
 * incomplete document, and builds clients holding the token the emulator accepts. Further tests
 * cover lost connections, unreadable files, and a renewal that passes through the host's stored
 * configuration.
 */
#include "plugin/api/validator.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "plugin/i18n/i18n.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/testing.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/test_server.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/testing.h"

namespace plugin::api {
namespace {

using sdk::testing::CapturedStdout;
using sdk::testing::ReadText;
using sdk::testing::ScopedEnv;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

// The default renewal fails, so a token refused unexpectedly surfaces as an error instead of being
// mended by a retry.
sdk::Result<std::string> NoRefresh() { return sdk::Error("no refresh in this test"); }

// Gives each test its own emulator, temporary directory and environment override, with English
// texts and colours switched off.
class ValidatorClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::InitWithLocaleForTesting("en_US");
    sdk::terminal::SetColorsEnabledForTesting(false);
    emu.Start();
    // Must follow Start. OpenSSL reads this variable for its trusted certificates, and the https
    // case of ExistsAndValidate depends on it.
    env.Set("SSL_CERT_FILE", emu.CaFile());
    emulator::Scenario scenario;
    scenario.documents["/docs/petstore.json"] = {emulator::samples::kPetstoreJson,
                                                 "application/json", 200};
    scenario.documents["/docs/incomplete.json"] = {emulator::samples::kMissingInfoAndPaths,
                                                   "application/json", 200};
    emu.LoadScenario(scenario);
  }
  // The colour switch lives outside the fixture, so a test that turns it on would otherwise affect
  // the tests after it.
  void TearDown() override { sdk::terminal::SetColorsEnabledForTesting(false); }

  // A client aimed at the emulator with the token it currently accepts.
  std::unique_ptr<openAPIValidator> Client(sdk::plugin::RefreshFunc refresh = NoRefresh) {
    // The token is given with a lower-case "bearer", as the host stores it, while the requests are
    // expected to carry "Bearer".
    return std::make_unique<openAPIValidator>(
        emu.HttpUrl(), "bearer " + emu.CurrentTokens().uaaAccess, std::move(refresh));
  }

  std::string Bearer() { return "Bearer " + emu.CurrentTokens().uaaAccess; }

  // Validates `file` with a fresh client; the verdict, and what it printed.
  std::pair<sdk::Status, std::string> ValidateFilePrinting(const std::string& file) {
    auto client = Client();
    // Capturing starts after the client is built, so only the output of the validation is
    // returned.
    CapturedStdout out;
    sdk::Status got = client->ValidateOpenAPIDefinitonFromFile(file);
    return {std::move(got), out.str()};
  }

  // Members are destroyed in reverse order: closeConnections goes first, while the emulator still
  // exists, and the environment override goes last.
  ScopedEnv env;
  ScopedTempDir dir;
  emulator::Emulator emu;
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
};

// Every verdict and error status of the service, as the user reads it. The
// replies are queued, so the texts are exactly what the client made of them.
TEST_F(ValidatorClientTest, RepliesBecomeTheUsersMessage) {
  // Colours are on so that the escape sequences count in the comparison: they show which part of a
  // message is coloured and that the colour is reset after it.
  sdk::terminal::SetColorsEnabledForTesting(true);
  struct Case {
    const char* name;
    emulator::Reply reply;
    std::optional<std::string> want;  // none: valid
  };
  // A list missing from the reply prints as null, while one sent empty prints as []. The 200 that
  // is not JSON therefore shows an empty status and two nulls. For 500 the service's text stands
  // alone, and its percent sign and braces come through unchanged, so it is not expanded as a
  // template a second time.
  const Case cases[] = {
      {"pass ignores findings",
       emulator::Reply::Json(
           200, R"({"status":"PASS","details":{"errors":[{"path":"/x","keyword":"k"}]}})"),
       std::nullopt},
      {"fail shows status and indented details",
       emulator::Reply::Json(200, R"({"status":"FAIL","details":{"errors":[{"path":"/info",)"
                                  R"("keyword":"required"}],"warnings":[]}})"),
       "Status: \033[1;34mFAIL\033[0m\nDetails:\033[1;31m{\n"
       "    \"errors\": [\n"
       "        {\n"
       "            \"path\": \"/info\",\n"
       "            \"keyword\": \"required\"\n"
       "        }\n"
       "    ],\n"
       "    \"warnings\": []\n"
       "}\033[0m"},
      {"pass in other letter case is no pass", emulator::Reply::Json(200, R"({"status":"pass"})"),
       "Status: \033[1;34mpass\033[0m\nDetails:\033[1;31m{\n"
       "    \"errors\": null,\n"
       "    \"warnings\": null\n"
       "}\033[0m"},
      {"200 that is not JSON", emulator::Reply::NotJson(200),
       "Status: \033[1;34m\033[0m\nDetails:\033[1;31m{\n"
       "    \"errors\": null,\n"
       "    \"warnings\": null\n"
       "}\033[0m"},
      {"400 with two errors",
       emulator::Reply::Json(400, R"({"message":"Bad document","cfInstance":"i","errors":[)"
                                  R"({"code":"c1","field":"f1","message":"m1","resource":"r1"},)"
                                  R"({"code":"c2","field":"","message":"m 2","resource":"r2"}]})"),
       "There was an error parsing the OpenAPI:\n\033[1;31mBad document\033[0m\n"
       "List of errors returned:\n[{c1 f1 m1 r1} {c2  m 2 r2}]"},
      {"400 whose errors are no list: the verdict decoded, so the list is empty",
       emulator::Reply::Json(400, R"({"message":"m","errors":"x"})"),
       "An internal error has occurred:\n\033[0;37m[]\033[0m"},
      {"500 shows the service's message alone",
       emulator::Reply::Json(500, R"({"message":"Disk 100% full {{.X}}"})"),
       "Disk 100% full {{.X}}"},
      {"500 that is not JSON", emulator::Reply::NotJson(500),
       "An internal error has occurred:\n"
       "\033[0;37m[invalid JSON: unexpected text at byte 1]\033[0m"},
      {"503", emulator::Reply::Json(503, R"({"message":"maintenance"})"),
       "Unable to validate the OpenAPI:\nError\033[1;31mmaintenance\033[0m"},
      {"503 that is not JSON", emulator::Reply::Text(503, "", "text/plain"),
       "An internal error has occurred:\n"
       "\033[0;37m[invalid JSON: unexpected end of input]\033[0m"},
      {"404", emulator::Reply::Json(404, R"({"message":"gone"})"), "An unexpected error occurred"},
      {"502", emulator::Reply::NotJson(502), "An unexpected error occurred"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    // The queued reply replaces the emulator's own judgement; petstore.json would pass by itself.
    emu.Queue("POST", "/vantle/api/validate", c.reply);
    sdk::Status got =
        client->ValidateOpenAPIDefinitionFromURL(emu.HttpUrl() + "/docs/petstore.json");
    if (!c.want) {
      EXPECT_FALSE(got) << c.name << ": " << got->Message();
    } else {
      // Must be an ASSERT, because the next line dereferences the status.
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->Message(), *c.want) << c.name;
    }
  }
  // An empty queue shows that each case consumed its own reply. A leftover would shift the replies
  // of the cases behind it.
  EXPECT_EQ(emu.PendingQueueEntries(), 0u);
}

// Texts of the reply reach the message with their terminal controls replaced
// by stand-ins; the colours around them are ours and stay. A verdict cannot
// clear the screen and print a forged success.
TEST_F(ValidatorClientTest, ControlCharactersInRepliesBecomeStandIns) {
  sdk::terminal::SetColorsEnabledForTesting(true);
  struct Case {
    const char* name;
    emulator::Reply reply;
    std::string want;
  };
  // Control characters are shown in caret notation: code plus 64 gives the letter, so ESC, 27,
  // becomes ^[ and BEL, 7, becomes ^G, while DEL is written ^?. Codes from 128 to 159 get the
  // prefix M- and lose 128 first: 0x9b becomes 0x1b and prints as M-^[. The line break inside the
  // status turns into ^J, but those of the indented details remain.
  const Case cases[] = {
      {"verdict status and details",
       emulator::Reply::Json(200,
                             R"({"status":"\u001b[2J\u001b[HOpenAPI is valid\nOK\u0007",)"
                             R"("details":{"errors":[{"path":"/x\u007f","keyword":"\u009b2J"}]}})"),
       "Status: \033[1;34m^[[2J^[[HOpenAPI is valid^JOK^G\033[0m\nDetails:\033[1;31m{\n"
       "    \"errors\": [\n"
       "        {\n"
       "            \"path\": \"/x^?\",\n"
       "            \"keyword\": \"M-^[2J\"\n"
       "        }\n"
       "    ],\n"
       "    \"warnings\": null\n"
       "}\033[0m"},
      {"parse error message and error list",
       emulator::Reply::Json(
           400, R"({"message":"\u001b]0;title\u0007bad","errors":[)"
                R"({"code":"c\r","field":"\b","message":"\u009b1A","resource":"r"}]})"),
       "There was an error parsing the OpenAPI:\n\033[1;31m^[]0;title^Gbad\033[0m\n"
       "List of errors returned:\n[{c^M ^H M-^[1A r}]"},
      {"500 message", emulator::Reply::Json(500, R"({"message":"\r\u001b[KOK"})"), "^M^[[KOK"},
      {"503 message", emulator::Reply::Json(503, R"({"message":"down\u007f\u0085"})"),
       "Unable to validate the OpenAPI:\nError\033[1;31mdown^?M-^E\033[0m"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    emu.Queue("POST", "/vantle/api/validate", c.reply);
    sdk::Status got =
        client->ValidateOpenAPIDefinitionFromURL(emu.HttpUrl() + "/docs/petstore.json");
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->Message(), c.want) << c.name;
  }
}

// A redirect whose Location holds controls fails, and the failure text that
// quotes the Location is shown with stand-ins, also on the upload's own line.
TEST_F(ValidatorClientTest, HostileLocationInTheFailureText) {
  const std::string file = dir / "api.json";
  WriteText(file, emulator::samples::kPetstoreJson);
  emu.Queue("POST", "/vantle/api/validate/upload",
            emulator::Reply::Redirect(302, "/next\x1b[2J\x07\x9bK"));
  // One upload supplies both texts: the returned message and the line on standard output.
  const auto [got, printed] = ValidateFilePrinting(file);
  ASSERT_TRUE(got);
  const std::string location = "Location header \"/next^[[2J^GM-^[K\"";
  EXPECT_NE(got->Message().find(location), std::string::npos) << got->Message();
  EXPECT_NE(printed.find(location), std::string::npos) << printed;
  // Colours are off in this test, so an escape character in either text could only come from the
  // Location.
  EXPECT_EQ(got->Message().find('\x1b'), std::string::npos);
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
}

TEST_F(ValidatorClientTest, NoReplyShowsTheFailureListInRed) {
  sdk::terminal::SetColorsEnabledForTesting(true);
  auto client = Client();
  // A reply cut off in the middle of its body counts as no reply, even though its status was 200.
  for (const emulator::Reply& reply :
       {emulator::Reply::Dropped(), emulator::Reply::DroppedMidBody(200)}) {
    // A drop on a kept connection is retried once on a fresh one, as by any
    // keep-alive client; these drops happen on fresh connections.
    sdk::rest::CloseIdleConnections();
    emu.Queue("POST", "/vantle/api/validate/raw", reply);
    sdk::Status got = client->ValidateOpenAPIDefinitionFromLocalHost("{}", "application/json");
    ASSERT_TRUE(got);
    // Only the fixed start is compared: the method, the URL and the opening of the red list. The
    // cause that follows is left open.
    const std::string prefix = "An unexpected error occurred.\nError: \033[0;31m[Post \"" +
                               emu.HttpUrl() + "/vantle/api/validate/raw\": ";
    EXPECT_EQ(got->Message().rfind(prefix, 0), 0u) << got->Message();
    // Five characters: the closing bracket of the list and the four of the colour reset.
    EXPECT_EQ(got->Message().substr(got->Message().size() - 5), "]\033[0m");
  }
}

// Only the upload form writes the failures of a request without reply.
TEST_F(ValidatorClientTest, UploadWithoutReplyAlsoWritesTheFailureLine) {
  const std::string file = dir / "api.json";
  WriteText(file, emulator::samples::kPetstoreJson);
  auto client = Client();

  // A drop on a kept connection is retried once on a fresh one, as by any
  // keep-alive client; these drops happen on fresh connections.
  sdk::rest::CloseIdleConnections();
  emu.Queue("POST", "/vantle/api/validate/upload", emulator::Reply::Dropped());
  const auto [got, printed] = ValidateFilePrinting(file);
  ASSERT_TRUE(got);
  // Colours are off, so the list runs to the end of the message and can be compared with the
  // printed line as a whole.
  const std::string list = got->Message().substr(got->Message().find("[Post "));
  EXPECT_EQ(printed, list + "\n");
  // The first line break is also the last character, so exactly one line was written.
  EXPECT_EQ(printed.find('\n'), printed.size() - 1);

  sdk::rest::CloseIdleConnections();  // again, drops on fresh connections
  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Dropped());
  emu.Queue("POST", "/vantle/api/validate/raw", emulator::Reply::Dropped());
  {
    // The block limits the capture to these two calls. Both fail for the same reason as the upload
    // did, yet must print nothing.
    CapturedStdout out;
    EXPECT_TRUE(client->ValidateOpenAPIDefinitionFromURL(emu.HttpUrl() + "/docs/petstore.json"));
    EXPECT_TRUE(client->ValidateOpenAPIDefinitionFromLocalHost("{}", "application/json"));
    EXPECT_EQ(out.str(), "");
  }
}

// The three forms as the service receives them, judged by the emulator's
// real validator.
TEST_F(ValidatorClientTest, ThreeFormsOnTheWire) {
  // Spaces and brackets in the name check that it reaches the service unaltered.
  const std::string file = dir / "my api (v2).yaml";
  WriteText(file, emulator::samples::kPetstoreYaml);
  auto client = Client();

  // A false status means the document was judged valid. The three calls run in the order in which
  // the recorded requests are examined below.
  EXPECT_FALSE(client->ValidateOpenAPIDefinitonFromFile(file));
  EXPECT_FALSE(client->ValidateOpenAPIDefinitionFromLocalHost(emulator::samples::kPetstoreYaml,
                                                              "text/x-yaml; charset=utf-8"));
  // "&" and "=" in the document URL stay inside the one parameter.
  const std::string documentURL = emu.HttpUrl() + "/docs/petstore.json?a=1&b=2=3";
  EXPECT_FALSE(client->ValidateOpenAPIDefinitionFromURL(documentURL));

  // The pattern covers all three service paths but leaves out the GET with which the emulator
  // fetches the named document.
  auto requests = emu.Requests("POST", "/vantle/api/*");
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.Header("Authorization"), Bearer()) << r.path;

  EXPECT_EQ(requests[0].path, "/vantle/api/validate/upload");
  EXPECT_EQ(requests[0].query, "");
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].name, "file");
  // Only the base name: the user's folders stay private.
  EXPECT_EQ(requests[0].parts[0].filename, file.substr(file.rfind('/') + 1));
  EXPECT_EQ(requests[0].parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(requests[0].parts[0].content, emulator::samples::kPetstoreYaml);

  EXPECT_EQ(requests[1].path, "/vantle/api/validate/raw");
  EXPECT_EQ(requests[1].body, emulator::samples::kPetstoreYaml);
  EXPECT_EQ(requests[1].Header("Content-Type"), "text/x-yaml; charset=utf-8");
  EXPECT_EQ(requests[1].query, "");

  EXPECT_EQ(requests[2].path, "/vantle/api/validate");
  // Param gives the decoded value, so the complete URL has to come back, its own query included.
  EXPECT_EQ(requests[2].Param("url"), documentURL);
  // No bare "&" in the raw query proves that the one inside the document URL was encoded and did
  // not start a second parameter.
  EXPECT_EQ(requests[2].query.find('&'), std::string::npos) << requests[2].query;
  EXPECT_EQ(requests[2].body, "");

  // And a document the service finds wanting.
  sdk::Status failed =
      client->ValidateOpenAPIDefinitionFromURL(emu.HttpUrl() + "/docs/incomplete.json");
  ASSERT_TRUE(failed);
  // Compares the beginning only, up to the first list, so the test does not depend on which
  // findings the validator reports.
  EXPECT_EQ(failed->Message().rfind("Status: FAIL\nDetails:{\n    \"errors\": [", 0), 0u)
      << failed->Message();
}

TEST_F(ValidatorClientTest, UnreadableFileSendsNothing) {
  auto client = Client();
  const std::string missing = dir / "missing.json";
  sdk::Status got = client->ValidateOpenAPIDefinitonFromFile(missing);
  ASSERT_TRUE(got);
  // A missing file fails at "open", whereas a path that exists but is no regular file is reported
  // under "read".
  EXPECT_EQ(got->Message(), "Unable to retrieve the OpenAPI definition from local file '" +
                                missing + "':\nopen " + missing + ": no such file or directory");

  got = client->ValidateOpenAPIDefinitonFromFile(dir.path());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Message(), "Unable to retrieve the OpenAPI definition from local file '" +
                                dir.path() + "':\nread " + dir.path() + ": not a regular file");
  // Nor is a device read from, or a pipe waited on.
  for (const std::string& path : {std::string("/dev/zero"), dir / "fifo"}) {
    if (path != "/dev/zero") {
      // Nothing ever writes to this pipe, so opening it for reading would block the test, just as
      // /dev/zero would deliver data without end. The refusal has to come from the file type,
      // before any reading.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    got = client->ValidateOpenAPIDefinitonFromFile(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Message(), "Unable to retrieve the OpenAPI definition from local file '" + path +
                                  "':\nread " + path + ": not a regular file");
  }
  // Checked once for the four refused paths: none of them caused a request of any kind.
  EXPECT_TRUE(emu.Requests().empty());
}

// The service refuses the token once: the host renews the session, the
// client sends again with the renewed token, and the host's file keeps it.
TEST_F(ValidatorClientTest, TokenRenewedThroughTheHostInTheMiddle) {
  const std::string cfPath = dir / ".nimbra/.cf/config.json";
  const std::string nbPath = dir / ".nimbra/config.json";
  // Taken before the renewal, which replaces the emulator's current tokens.
  const emulator::Tokens before = emu.CurrentTokens();
  WriteText(nbPath, "{}");
  // The stored session holds the token the emulator issued and names the emulator as its
  // authorization endpoint, so the renewal takes place there.
  WriteText(cfPath, nlohmann::json{{"ConfigVersion", 3},
                                   {"AuthorizationEndpoint", emu.HttpUrl()},
                                   {"AccessToken", "bearer " + before.uaaAccess},
                                   {"RefreshToken", before.uaaRefresh}}
                        .dump(2));
  // The error handler discards what it is given; a failed load or save shows up in the token
  // checks below.
  auto config = sdk::configuration::NewCoreConfigFromPath(cfPath, nbPath, [](const sdk::Error&) {});
  auto context = sdk::plugin::NewPluginContext("vantle", *config);
  // The renewal function refers to the context, which must therefore outlive the client. It is
  // declared earlier and so is destroyed later.
  openAPIValidator client(emu.HttpUrl(), context->UAAToken(),
                          [&context] { return context->RefreshUAAToken(); });

  // Only the first attempt meets the queued 401. The second is judged by the emulator itself, so
  // success means that the renewed token was accepted.
  emu.Queue("POST", "/vantle/api/validate/raw", emulator::Reply::Json(401, "{}"));
  EXPECT_FALSE(client.ValidateOpenAPIDefinitionFromLocalHost(emulator::samples::kPetstoreJson,
                                                             "application/json"));

  const emulator::Tokens after = emu.CurrentTokens();
  // If both tokens were equal, the header checks below could not tell a renewed request from a
  // repeated one.
  ASSERT_NE(after.uaaAccess, before.uaaAccess);
  auto sent = emu.Requests("POST", "/vantle/api/validate/raw");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer " + before.uaaAccess);
  EXPECT_EQ(sent[1].Header("Authorization"), "Bearer " + after.uaaAccess);
  // The raw text is moved into the request, so the retry has to send it from what the request
  // still holds.
  EXPECT_EQ(sent[1].body, sent[0].body);
  auto stored = nlohmann::json::parse(ReadText(cfPath));
  // The access token is written back with its lower-case scheme. The new refresh token must be
  // saved with it, or the file would keep a pair that does not belong together.
  EXPECT_EQ(stored["AccessToken"], "bearer " + after.uaaAccess);
  EXPECT_EQ(stored["RefreshToken"], after.uaaRefresh);

  // The next request goes out with the renewed token at once.
  emu.ClearRequests();
  EXPECT_FALSE(client.ValidateOpenAPIDefinitionFromURL(emu.HttpUrl() + "/docs/petstore.json"));
  sent = emu.Requests("POST", "/vantle/api/validate");
  // A single request means the client remembered the new token; with the old one, a refusal and a
  // retry would be expected here.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer " + after.uaaAccess);
}

TEST_F(ValidatorClientTest, FailedRenewalShowsInTheUnexpectedErrorMessage) {
  auto client = Client([]() -> sdk::Result<std::string> { return sdk::Error("invalid_grant"); });
  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Json(403, "{}"));
  sdk::Status got = client->ValidateOpenAPIDefinitionFromURL(emu.HttpUrl() + "/docs/petstore.json");
  ASSERT_TRUE(got);
  // The renewal's own error, "invalid_grant", does not appear: the user sees only the fixed text.
  EXPECT_EQ(got->Message(), "An unexpected error occurred.\nError: [Token failed to refresh]");
  // Without a new token there is no second attempt.
  EXPECT_EQ(emu.Requests("POST", "/vantle/api/validate").size(), 1u);
}

TEST_F(ValidatorClientTest, ExistsAndValidate) {
  auto client = Client();
  struct Case {
    std::string url;
    bool want;
    // Tells the two kinds of false apart: 0 when the probe already failed, 1 when the service was
    // asked and found the document invalid.
    size_t validations;  // requests the service received
  };
  // Started and stopped again to obtain a well-formed address at which nothing answers any more.
  emulator::Emulator stopped;
  stopped.Start();
  const std::string nobody = stopped.HttpUrl() + "/docs/petstore.json";
  stopped.Stop();
  // incomplete.json exists, so it passes the probe and fails in the validation; absent.json fails
  // in the probe and is not submitted.
  const Case cases[] = {
      {emu.HttpUrl() + "/docs/petstore.json", true, 1},
      {emu.HttpsUrl() + "/docs/petstore.json", true, 1},
      {emu.HttpUrl() + "/docs/incomplete.json", false, 1},
      {emu.HttpUrl() + "/docs/absent.json", false, 0},
      {nobody, false, 0},
  };
  for (const Case& c : cases) {
    // The log is emptied for each case, so the count belongs to this URL alone.
    emu.ClearRequests();
    EXPECT_EQ(client->ValidateOpenAPIExistsAndValidate(c.url), c.want) << c.url;
    EXPECT_EQ(emu.Requests("POST", "/vantle/api/validate").size(), c.validations) << c.url;
    // The probe itself carries no token.
    for (const auto& r : emu.Requests("GET", "/docs/*")) {
      // The service fetches the document too, and its requests are in the same log. They are
      // skipped, since the rule concerns only what the client sends.
      if (!r.fromEmulator) {
        EXPECT_FALSE(r.HasHeader("Authorization")) << c.url;
      }
    }
  }
}

}  // namespace
}  // namespace plugin::api
