// Replies that do not decode, from every peer whose replies the program
// reads: cut short, not JSON at all, or JSON of the wrong shape. Each ends
// in the program's defined failure with its exit code, writes nothing to
// standard error (where a sanitizer would report), and leaves both
// configuration files exactly as they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drill_support.h"
#include "plugin/api/token_wrapper.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/testing.h"
#include "sdk/plugin/plugin_context.h"

namespace drills {
namespace {

// Table-driven drills: each test lists bad replies together with the command line, standard output
// and exit code they must lead to, and RunCases takes every entry through the same steps. It signs
// in, takes a copy of both configuration files, queues the replies in the emulator, runs the
// program and compares. The first four tests go this way, for the generator, the validator, the
// Cloud Foundry API and the token renewal. The last test runs no program: it builds the SDK's
// configuration and context in the test process and sends one request through the token wrapper.
const std::string kCut = R"({"job":{"id":"0b1c","url":"http)";
const std::string kHTML = "<html><body><h1>502 Bad Gateway</h1></body></html>";
// The decoder's message for a body that stops too early. Where a command prints its failure list,
// the expected text puts this message in square brackets.
const std::string kEndOfInput = "invalid JSON: unexpected end of input";

// One reply for the emulator to hold ready. The path may contain '*', as in kSubmit, where the
// real path has a part the test does not fix.
struct Queued {
  std::string method;
  std::string path;
  Reply reply;
};

// One row of a drill. `out` is compared with the whole of standard output, so spinner text and
// trailing blank lines count, and `name` is printed with each failed check to tell which row it
// was.
struct Case {
  const char* name;
  std::vector<Queued> replies;
  std::vector<std::string> args;
  std::string out;
  int exitCode;
};

class DrillMalformedReply : public DrillTest {
 protected:
  // The order matters: the files are read after SignIn, so the comparison covers just what the run
  // itself changed, and the queue is emptied before the row's own replies go in, so nothing
  // carries over from the row before. The checks are EXPECT, not ASSERT, so one failing row does
  // not hide the rest.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SignIn();
      const std::string cf = ReadFile(home.CFConfigPath());
      const std::string host = ReadFile(home.HostConfigPath());
      emu.ClearQueue();
      for (const Queued& q : c.replies) emu.Queue(q.method, q.path, q.reply);

      auto r = home.Run(c.args, "", work.path());

      EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
      EXPECT_EQ(r.out, c.out) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_EQ(ReadFile(home.CFConfigPath()), cf) << c.name;
      EXPECT_EQ(ReadFile(home.HostConfigPath()), host) << c.name;
      // Guards against a row that passes without testing anything: if the program never sent the
      // request, its bad reply would still be waiting here.
      EXPECT_EQ(emu.PendingQueueEntries(), 0u) << c.name << ": a queued reply was never asked for";
    }
  }

  // The start of the validate command's output. A URL of up to 40 characters is shown whole; a
  // longer one is cut to its first 40 and gets "...", after which the line's own "..." follows, so
  // a URL of 41 characters ends in six dots.
  std::string validating() const {
    const std::string url = documentURL();
    return " ...\nValidating OpenAPI at " + (url.size() > 40 ? url.substr(0, 40) + "..." : url) +
           "...\n";
  }
};

const std::string kSubmit = "/vantle/api/generator/*";
const std::string kValidate = "/vantle/api/validate";
const std::string kInternal = "FAILED\nAn internal error has occurred, try again\n\n";

TEST_F(DrillMalformedReply, GeneratorReplies) {
  // The document is named by a relative path, which works because RunCases starts the program in
  // the work directory.
  const std::vector<std::string> args = {"generate", "petstore.json", "P", "-f", "--go"};
  const std::string spinner = Spinner("P");
  // A failure while submitting ends in kInternal, while a failed poll ends in "Generation Error",
  // followed by any messages that could be decoded. A row that queues only a poll reply leaves the
  // submission to the emulator's usual answer.
  const std::vector<Case> cases = {
      // An accepted submission whose job cannot be read: the wait asks about
      // a job without id, which the service does not know.
      {"accepted, cut short",
       {{"POST", kSubmit, Reply::Json(202, kCut)}},
       args,
       spinner + kInternal,
       1},
      {"parse error not JSON",
       {{"POST", kSubmit, Reply::Text(400, kHTML, "text/html")}},
       args,
       spinner + kInternal,
       1},
      {"parse error of the wrong shape",
       {{"POST", kSubmit, Reply::Json(400, R"({"message":"bad","errors":"none"})")}},
       args,
       spinner + kInternal,
       1},
      {"service error cut short",
       {{"POST", kSubmit, Reply::Json(503, R"({"message":"ma)")}},
       args,
       spinner + kInternal,
       1},
      {"poll cut short",
       {{"GET", kStatusPath, Reply::Json(200, R"({"status":"RUNNING","messages":[{"mes)")}},
       args,
       spinner + "FAILED\nGeneration Error\n\n",
       1},
      {"poll of the wrong shape",
       {{"GET", kStatusPath, Reply::Json(200, R"({"status":["FINISHED"],"messages":"x"})")}},
       args,
       spinner + "FAILED\nGeneration Error\n\n",
       1},
      // The members that did decode are shown.
      {"poll with a message and a bad member",
       {{"GET", kStatusPath,
         Reply::Json(500, R"({"status":7,"messages":[{"message":"disk full on worker 3"}]})")}},
       args,
       spinner + "FAILED\nGeneration Error\ndisk full on worker 3\n\n",
       1},
      {"poll not JSON",
       {{"GET", kStatusPath, Reply::NotJson(502)}},
       args,
       spinner + "FAILED\nGeneration Error\n\n",
       1},
  };
  RunCases(cases);
  // Checked once, after all rows: an archive or partial file written by any of them would show up
  // beside the input document.
  EXPECT_TRUE(Tree(work.path()) == std::vector<std::string>{"petstore.json"});
}

TEST_F(DrillMalformedReply, ValidatorReplies) {
  const std::vector<std::string> args = {"validate", documentURL(), "-r"};
  // Each row ends with exit code 0, since validate reports a missing verdict as "not valid" rather
  // than as a failed command. What follows this text depends on the status: a 200 that does not
  // decode prints an empty verdict with null lists, a 400 or 503 prints the list of errors, which
  // is empty when the body is whole JSON with a bad member.
  const std::string notValid = validating() + "The OpenAPI specification is not valid.\n";
  const std::vector<Case> cases = {
      {"verdict not JSON",
       {{"POST", kValidate, Reply::NotJson(200)}},
       args,
       notValid + "Status: \nDetails:{\n    \"errors\": null,\n    \"warnings\": null\n}\n",
       0},
      {"verdict of the wrong shape",
       {{"POST", kValidate, Reply::Json(200, R"({"status":true,"details":[]})")}},
       args,
       notValid + "Status: \nDetails:{\n    \"errors\": null,\n    \"warnings\": null\n}\n",
       0},
      {"parse error cut short",
       {{"POST", kValidate, Reply::Json(400, R"({"message":"x","err)")}},
       args,
       notValid + "An internal error has occurred:\n[" + kEndOfInput + "]\n",
       0},
      // The body is a verdict as far as the verdict goes; as an error it is not.
      {"unavailable, message not a text",
       {{"POST", kValidate, Reply::Json(503, R"({"message":17})")}},
       args,
       notValid + "An internal error has occurred:\n[]\n",
       0},
  };
  RunCases(cases);
}

TEST_F(DrillMalformedReply, CloudFoundryReplies) {
  // The paths are built from the first space and its first app in the loaded scenario, so the bad
  // reply hits exactly that app's request.
  const std::string space = emu.CurrentScenario().spaces[0].guid;
  const std::string app = emu.CurrentScenario().spaces[0].apps[0].guid;
  const std::string apps = "/v2/spaces/" + space + "/apps";
  const std::string env = "/v2/apps/" + app + "/env";
  const std::string getting = "Getting apps from dev...\n";
  // Kept in a constant because the same text is both sent and expected back: a failed environment
  // request quotes the body as it came.
  const std::string envError = R"({"error_code":"CF-AppNotFound","description":)";
  // Two styles of failure meet here. Unreadable spaces and apps print the decoder's message in
  // brackets; an unreadable environment prints the app's name and the body itself, whether the
  // status was 200, 404 or 502. In the CRLF row each "\r\n" comes out as "\n", so the output ends
  // in three line ends: the page's own last one and the two that close the message.
  const std::vector<Case> cases = {
      {"spaces cut short",
       {{"GET", "/v2/users/*/spaces", Reply::Json(200, R"({"resources":[)")}},
       {"list", "dev"},
       "FAILED\nUnable to retrieve dev's GUID.\nError:[" + kEndOfInput + "]\n\n",
       1},
      {"apps cut short",
       {{"GET", apps, Reply::Json(200, R"({"total_results":1,"res)")}},
       {"list"},
       getting + "FAILED\n[" + kEndOfInput + "]\n\n",
       1},
      {"environment not JSON",
       {{"GET", env, Reply::Text(200, kHTML, "text/html")}},
       {"list"},
       getting + "FAILED\nThere was an error getting 'petstore's' URI and OpenAPI URL. \n" + kHTML +
           "\n\n",
       1},
      // A proxy's error page, its lines ended by CRLF: shown line by line.
      {"environment error page with CRLF line ends",
       {{"GET", env,
         Reply::Text(502, "<html>\r\n<body><h1>502 Bad Gateway</h1></body>\r\n</html>\r\n",
                     "text/html")}},
       {"list"},
       getting + "FAILED\nThere was an error getting 'petstore's' URI and OpenAPI URL. \n" +
           "<html>\n<body><h1>502 Bad Gateway</h1></body>\n</html>\n\n\n",
       1},
      {"environment error cut short",
       {{"GET", env, Reply::Json(404, envError)}},
       {"list"},
       getting + "FAILED\nThere was an error getting 'petstore's' URI and OpenAPI URL. \n" +
           envError + "\n\n",
       1},
      {"environment cut short, for generate",
       {{"GET", env, Reply::Json(200, R"({"system)")}},
       {"generate", "petstore", "P", "-a", "--go"},
       Spinner("P") + "FAILED\nThere was an error getting 'petstore's' URI and OpenAPI URL. \n"
                      R"({"system)"
                      "\n\n",
       1},
  };
  RunCases(cases);
}

// The first service request is refused, so the token is renewed, and the
// login server's reply does not decode: the renewal fails, nothing is
// stored, and the command reports it its own way.
TEST_F(DrillMalformedReply, TokenRenewalReplies) {
  // Shared by the validate rows. The 401 is what makes the program turn to the token service,
  // where the second queued reply awaits it.
  const Queued refused = {"POST", kValidate, Reply::Json(401, "{}")};
  const std::vector<std::string> validate = {"validate", documentURL(), "-r"};
  const std::string notRenewed = validating() +
                                 "The OpenAPI specification is not valid.\nAn unexpected error "
                                 "occurred.\nError: [Token failed to refresh]\n";
  // The validate rows expect one and the same text, since the kind of damage to the grant makes no
  // difference to the user. The generate and list rows queue a 401 of their own because their
  // first service request goes to another path. That nothing is stored is shown by RunCases
  // comparing the files.
  const std::vector<Case> cases = {
      {"grant cut short",
       {refused, {"POST", kTokenPath, Reply::Json(200, R"({"access_tok)")}},
       validate,
       notRenewed,
       0},
      {"grant not JSON",
       {refused, {"POST", kTokenPath, Reply::NotJson(200)}},
       validate,
       notRenewed,
       0},
      {"grant of the wrong shape",
       {refused,
        {"POST", kTokenPath, Reply::Json(200, R"({"access_token":5,"token_type":"bearer"})")}},
       validate,
       notRenewed,
       0},
      {"grant without a token",
       {refused, {"POST", kTokenPath, Reply::Json(200, R"({"token_type":"bearer"})")}},
       validate,
       notRenewed,
       0},
      {"refusal not JSON",
       {refused, {"POST", kTokenPath, Reply::NotJson(401)}},
       validate,
       notRenewed,
       0},
      {"refusal cut short",
       {refused, {"POST", kTokenPath, Reply::Json(400, R"({"error":"inv)")}},
       validate,
       notRenewed,
       0},
      {"grant cut short, for generate",
       {{"POST", kSubmit, Reply::Json(401, "{}")},
        {"POST", kTokenPath, Reply::Json(200, R"({"access_tok)")}},
       {"generate", "petstore.json", "P", "-f", "--go"},
       Spinner("P") + "FAILED\nAn unexpected error occurred\n\n",
       1},
      {"grant cut short, for list",
       {{"GET", "/v2/spaces/*/apps", Reply::Json(401, "{}")},
        {"POST", kTokenPath, Reply::Json(200, R"({"access_tok)")}},
       {"list"},
       "Getting apps from dev...\nFAILED\n[Token failed to refresh]\n\n",
       1},
  };
  RunCases(cases);
}

// The program renews only UAA tokens; the IAM renewal of the host SDK reads
// its login server's reply the same way, seen here in-process through the
// same authorised request layer.
TEST_F(DrillMalformedReply, IAMRenewalReplies) {
  // The requests are sent from the test process itself, so its own environment has to name the
  // emulator's CA for the TLS connections to be accepted.
  sdk::testing::ScopedEnv env;
  env.Set("SSL_CERT_FILE", emu.CaFile());
  // Without a dot in the host the identity server is the API host itself.
  const std::string api = "https://localhost:" + std::to_string(emu.HttpsPort());
  const emulator::Tokens tokens = emu.CurrentTokens();
  // The session and host files are written with the emulator's current tokens, refresh tokens
  // included, so the renewal has something to send and fails only because of the queued reply.
  auto cf = nlohmann::ordered_json::parse(
      e2e::CFConfigJSON(api, "bearer " + tokens.uaaAccess, "org-guid", "org", "space-guid", "dev"));
  cf["RefreshToken"] = tokens.uaaRefresh;
  home.WriteCFConfig(cf.dump(2));
  auto host = nlohmann::ordered_json::parse(e2e::HostConfigJSON("Bearer " + tokens.iamAccess));
  host["IAMRefreshToken"] = tokens.iamRefresh;
  home.WriteHostConfig(host.dump(2));
  // Read after both files are written, so these are the contents every round must leave in place.
  const std::string cfBefore = ReadFile(home.CFConfigPath());
  const std::string hostBefore = ReadFile(home.HostConfigPath());

  const std::string oidc = "/oidc/token";
  struct IAMCase {
    const char* name;
    Reply reply;
  };
  const IAMCase cases[] = {
      {"grant cut short", Reply::Json(200, R"({"access_token":"a","uaa_tok)")},
      {"grant not JSON", Reply::NotJson(200)},
      {"grant of the wrong shape", Reply::Json(200, R"({"access_token":["a"],"uaa_token":"u"})")},
      {"refusal not JSON", Reply::NotJson(401)},
      {"refusal cut short", Reply::Json(400, R"({"errorCode":"NBNIM04)")},
  };
  // Configuration and context are built anew from the unchanged files in each round, so no round
  // sees tokens held in memory by the one before. The recorded requests are cleared too, which
  // lets the counts below be exactly one.
  for (const IAMCase& c : cases) {
    auto config = sdk::configuration::NewCoreConfigFromPath(
        home.CFConfigPath(), home.HostConfigPath(),
        [&c](const sdk::Error& err) { ADD_FAILURE() << c.name << ": " << err.Message(); });
    auto context = sdk::plugin::NewPluginContext("vantle", *config);
    emu.ClearRequests();
    emu.Queue("GET", "/vantle/api/generator/*/status", Reply::Json(401, "{}"));
    emu.Queue("POST", oidc, c.reply);

    // The wrapper starts with a token that differs from the stored one. When the queued 401
    // arrives it calls the lambda, which uses `context` by reference, so the context has to
    // outlive the wrapper.
    plugin::api::TokenWrapper wrapper("Bearer stale",
                                      [&context] { return context->RefreshIAMToken(); });
    plugin::api::Outcome outcome =
        wrapper.Get(emu.HttpsUrl() + "/vantle/api/generator/job/status", plugin::api::Decoder());

    EXPECT_FALSE(outcome.Response) << c.name;
    EXPECT_EQ(outcome.Failures.String(), "[Token failed to refresh]") << c.name;
    EXPECT_EQ(emu.Requests("POST", oidc).size(), 1u) << c.name;
    // One request means the refused call was not sent again after the renewal failed.
    EXPECT_EQ(emu.Requests("GET", "/vantle/api/*").size(), 1u) << c.name;
    // The context must still hold the old token. Two of the grants carry a readable part, such as
    // "uaa_token":"u", and none of it may be taken over.
    EXPECT_EQ(context->IAMToken(), "Bearer " + tokens.iamAccess) << c.name;
    EXPECT_EQ(ReadFile(home.CFConfigPath()), cfBefore) << c.name;
    EXPECT_EQ(ReadFile(home.HostConfigPath()), hostBefore) << c.name;
  }
}

}  // namespace
}  // namespace drills
