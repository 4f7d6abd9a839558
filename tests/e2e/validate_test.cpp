// `validate` run as the host runs it, against the emulator: every location
// kind, the service's verdicts and errors, token renewal, and the texts the
// user sees, compared as whole standard output with the exit code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "emulator/emulator.h"
#include "emulator/samples.h"

namespace e2e {
namespace {

// These hold the uncoloured text. Tests that switch NIMBRA_COLOR on spell out their escape
// sequences instead of using these or progress().
const std::string kValid = "OpenAPI is valid\nOK\n";
const std::string kNotValid = "The OpenAPI specification is not valid.\n";
const std::string kAppPath = "/apps/petstore/swagger.json";

// The two progress lines, with the location as the user sees it.
std::string progress(const std::string& shown) {
  return " ...\nValidating OpenAPI at " + shown + "...\n";
}

// For emulator URLs, whose length depends on the port: the progress line
// keeps 40 bytes (the exact rule is pinned by ProgressLineCutsAfterFortyBytes).
std::string progressForURL(const std::string& url) {
  // A URL of exactly 40 bytes is shown whole; one of 41 loses its last byte and gains three dots.
  // progress() then adds the line's own three dots, so a cut URL is followed by six.
  return progress(url.size() > 40 ? url.substr(0, 40) + "..." : url);
}

// Every test starts signed in to a running emulator with one space of three applications and a few
// documents. GoogleTest builds a new fixture for each test, so queued replies, recorded requests
// and changes to home.env never carry over to the next one, but within a test they stay until
// changed.
class ValidateE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::Scenario scenario;
    emulator::App petstore = emulator::samples::PetstoreApp("petstore");
    emulator::App unset;
    unset.name = "no-spec";
    // The document is there but openapiSpec is left unset, so the refusal expected for this
    // application comes from the missing path and not from a missing document.
    unset.document.content = emulator::samples::kPetstoreJson;
    emulator::App down;  // names a document its route does not serve
    down.name = "down";
    down.openapiSpec = "/missing.json";
    scenario.spaces.push_back({"", "dev", true, {petstore, unset, down}});
    scenario.documents["/specs/petstore.json"] = {emulator::samples::kPetstoreJson,
                                                  "application/json", 200};
    scenario.documents["/specs/petstore.yaml"] = {emulator::samples::kPetstoreYaml,
                                                  "application/x-yaml", 200};
    scenario.documents["/specs/incomplete"] = {emulator::samples::kMissingInfoAndPaths,
                                               "application/json", 200};
    // Named without an extension: only the content tells JSON from YAML.
    scenario.documents["/docs/api"] = {emulator::samples::kPetstoreJson, "text/plain", 200};
    scenario.documents["/docs/api-yaml"] = {emulator::samples::kPetstoreYaml, "text/plain", 200};
    // Content that is recognised neither as JSON nor as YAML, for the case where the program
    // cannot tell which type to send.
    scenario.documents["/docs/tabbed"] = {emulator::samples::kUnparseable, "text/plain", 200};
    emu.LoadScenario(scenario);
    emu.Start();
    // Read back from the running emulator because WriteSession() below stores it in the session;
    // it has to be set before that call.
    spaceGUID = emu.CurrentScenario().spaces[0].guid;

    home.AimServicesAt(emu.HttpUrl());
    // Points the program's trust store at the emulator's own certificate authority, which no
    // system store would contain.
    home.env["SSL_CERT_FILE"] = emu.CaFile();
    WriteSession();
  }

  // A session signed in at the emulator, with the tokens it accepts now.
  void WriteSession() {
    // The stored user token carries a lower-case "bearer", while the tests expect "Bearer" in the
    // Authorization header. The differing case here is deliberate input: it shows that the program
    // writes the scheme itself instead of copying the stored string.
    const emulator::Tokens tokens = emu.CurrentTokens();
    home.WriteSessionAt(emu.HttpUrl(), "bearer " + tokens.uaaAccess, tokens.uaaRefresh,
                        "Bearer " + tokens.iamAccess, spaceGUID, "dev");
  }

  ProcessResult Run(const std::vector<std::string>& args) { return home.Run(args); }

  // The trailing star takes in the plain path, /upload and /raw, so an empty result means that no
  // form of validation was requested. Requests add up over a test; loops that expect exactly one
  // call ClearRequests() first.
  std::vector<emulator::RecordedRequest> Validations() {
    return emu.Requests("POST", "/vantle/api/validate*");
  }

  emulator::Emulator emu;
  Home home;
  std::string spaceGUID;
};

TEST_F(ValidateE2ETest, LocalFilesInJSONAndYAML) {
  WriteFile(home.root() + "/petstore.json", emulator::samples::kPetstoreJson);
  WriteFile(home.root() + "/petstore.yaml", emulator::samples::kPetstoreYaml);
  // Names in other scripts, and a per-cent sign, are shown and sent as they are.
  WriteFile(home.root() + "/ペットストア%d.yaml", emulator::samples::kPetstoreYaml);
  for (const std::string name : {"petstore.json", "petstore.yaml", "ペットストア%d.yaml"}) {
    emu.ClearRequests();
    auto r = Run({"validate", name, "-f"});
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_EQ(r.out, progress(name) + kValid) << name;
    EXPECT_EQ(r.err, "") << name;
    auto sent = Validations();
    ASSERT_EQ(sent.size(), 1u) << name;
    EXPECT_EQ(sent[0].path, "/vantle/api/validate/upload");
    ASSERT_EQ(sent[0].parts.size(), 1u);
    // The name must arrive byte for byte. For the third file, a "%d" taken as a format, or a name
    // re-encoded on the way, would differ here or in the progress line above.
    EXPECT_EQ(sent[0].parts[0].filename, name);
    EXPECT_EQ(sent[0].parts[0].content, ReadFile(home.root() + "/" + name));
    EXPECT_EQ(sent[0].Header("Authorization"), "Bearer " + emu.CurrentTokens().uaaAccess);
  }
}

// With -f an unreadable file counts as a negative verdict, so the exit code stays 0. A document
// that cannot be fetched with -l ends the command with 1 instead; see
// LocalMachineFailuresEndTheCommand.
TEST_F(ValidateE2ETest, MissingFileIsAVerdictWithoutRequest) {
  auto r = Run({"validate", "missing.json", "-f"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, progress("missing.json") + kNotValid +
                       "Unable to retrieve the OpenAPI definition from local file "
                       "'missing.json':\nopen missing.json: no such file or directory\n");
  EXPECT_TRUE(Validations().empty());
}

TEST_F(ValidateE2ETest, RemoteURLReachesTheServiceWhole) {
  // The query tests the escaping of the url parameter. Left unescaped, "&tag=" would begin a
  // second parameter and "%26" would decode to "&"; escaped once, the decoded parameter equals the
  // original, "a%26b" included.
  const std::string url = emu.HttpUrl() + "/specs/petstore.json?v=1&tag=a%26b";
  auto r = Run({"validate", url, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, progressForURL(url) + kValid);
  auto sent = Validations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/vantle/api/validate");
  EXPECT_EQ(sent[0].Param("url"), url);
}

TEST_F(ValidateE2ETest, ProgressLineCutsAfterFortyBytes) {
  const std::string forty = std::string(35, 'a') + ".json";  // 40 bytes
  const std::string fortyOne = "b" + forty;                  // 41 bytes
  WriteFile(home.root() + "/" + forty, emulator::samples::kPetstoreJson);
  WriteFile(home.root() + "/" + fortyOne, emulator::samples::kPetstoreJson);

  auto r = Run({"validate", forty, "-f"});
  EXPECT_EQ(r.out, progress(forty) + kValid);
  r = Run({"validate", fortyOne, "-f"});
  // Of the 41 bytes, the first 40 remain: "b", 35 times "a" and ".jso". The three dots in the
  // argument mark the cut, and progress() appends the usual three after them.
  EXPECT_EQ(r.out, progress("b" + std::string(35, 'a') + ".jso...") + kValid);
}

TEST_F(ValidateE2ETest, LocalMachineDocumentsByURLAndByContent) {
  struct Case {
    const char* path;
    const char* contentType;
    const char* document;
  };
  // The first two paths have an extension. The last two are served as text/plain without one, so
  // the content type expected for them can only come from looking at the document.
  const Case cases[] = {
      {"/specs/petstore.json", "application/json", emulator::samples::kPetstoreJson},
      {"/specs/petstore.yaml", "text/x-yaml; charset=utf-8", emulator::samples::kPetstoreYaml},
      {"/docs/api", "application/json", emulator::samples::kPetstoreJson},
      {"/docs/api-yaml", "text/x-yaml; charset=utf-8", emulator::samples::kPetstoreYaml},
  };
  for (const Case& c : cases) {
    emu.ClearRequests();
    const std::string url = emu.HttpUrl() + c.path;
    auto r = Run({"validate", url, "-l"});
    EXPECT_EQ(r.exitCode, 0) << c.path;
    EXPECT_EQ(r.out, progressForURL(url) + kValid) << c.path;
    auto fetched = emu.Requests("GET", c.path);
    ASSERT_EQ(fetched.size(), 1u) << c.path;
    // The program fetches the document itself, and the session's token must not go along with that
    // request, although the document server here has the same address as the services.
    EXPECT_FALSE(fetched[0].HasHeader("Authorization"));
    auto sent = Validations();
    ASSERT_EQ(sent.size(), 1u) << c.path;
    EXPECT_EQ(sent[0].path, "/vantle/api/validate/raw");
    EXPECT_EQ(sent[0].Header("Content-Type"), c.contentType) << c.path;
    // The fetched text is passed on unchanged: it is not reformatted, and YAML is not converted to
    // JSON.
    EXPECT_EQ(sent[0].body, c.document) << c.path;
  }
}

TEST_F(ValidateE2ETest, LocalMachineFailuresEndTheCommand) {
  // The fetch succeeds here and the type check fails. No validation request is sent, and the
  // command ends with 1, since there is no verdict to report.
  auto r = Run({"validate", emu.HttpUrl() + "/docs/tabbed", "-l"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, progressForURL(emu.HttpUrl() + "/docs/tabbed") +
                       "FAILED\nUnable to determine type of Swagger\n\n");

  std::string nobody;
  {
    // Starting an emulator yields a real address, and the closing brace destroys it again. The URL
    // kept in nobody then points at a port where nothing listens, so the connection fails.
    emulator::Emulator stopped;
    stopped.Start();
    nobody = stopped.HttpUrl() + "/openapi";
  }
  r = Run({"validate", nobody, "-l"});
  EXPECT_EQ(r.exitCode, 1);
  // Only the text up to the cause is compared, because the rest is worded by the transport.
  // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
  // test.
  const std::string head = progressForURL(nobody) +
                           "FAILED\nUnable to retrieve the Swagger definition from URL '" + nobody +
                           "':\nGet \"" + nobody + "\": ";
  EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
  EXPECT_TRUE(Validations().empty());
}

TEST_F(ValidateE2ETest, ApplicationsOfTheSpace) {
  // Found: the service gets the plain document URL, even with colour on.
  home.env["NIMBRA_COLOR"] = "true";
  auto r = Run({"validate", "petstore", "-a"});
  EXPECT_EQ(r.exitCode, 0);
  // The location has its own colour inside the coloured line, and its reset also ends the outer
  // colour, so the three dots after it are plain. "\33" is the octal escape for ESC; the bracket
  // that follows ends it.
  EXPECT_EQ(r.out,
            "\33[1;38m ...\33[0m\n\33[1;38mValidating OpenAPI at \33[1;34mpetstore\33[0m"
            "...\33[0m\nOpenAPI is valid\n\33[1;32mOK\33[0m\n");
  auto sent = Validations();
  ASSERT_EQ(sent.size(), 1u);
  // The parameter must equal the bare URL. Colour sequences belong to the display only; one that
  // slipped into the URL would make the service fetch something else.
  EXPECT_EQ(sent[0].Param("url"), emu.AppDocumentUrl("petstore"));

  // A route that does not serve the document: the service is still handed
  // the plain URL, and its answer is the verdict.
  emu.ClearRequests();
  r = Run({"validate", "down", "-a"});
  EXPECT_EQ(r.exitCode, 0);
  sent = Validations();
  ASSERT_EQ(sent.size(), 1u);
  const std::string downURL = emu.AppDocumentUrl("down");
  EXPECT_EQ(sent[0].Param("url"), downURL);
  // The list prints each error as code, field, message and resource separated by spaces. Here the
  // field is empty, hence the two spaces after fetch_failed; the message begins with the URL, and
  // the resource repeats it at the end.
  EXPECT_EQ(r.out,
            "\33[1;38m ...\33[0m\n\33[1;38mValidating OpenAPI at \33[1;34mdown\33[0m"
            "...\33[0m\nThe OpenAPI specification is not valid.\n"
            "There was an error parsing the OpenAPI:\n"
            "\33[1;31mUnable to fetch the OpenAPI document\33[0m\nList of errors returned:\n"
            "[{fetch_failed  " +
                downURL + " answered with status 404 " + downURL + "}]\n");
  // The setting lasts for the rest of the test, and the cases below are compared with uncoloured
  // text.
  home.env["NIMBRA_COLOR"] = "false";

  struct Case {
    const char* app;
    std::string out;
  };
  // "PETSTORE" shows that application names are matched with regard to case. "no-spec" is found in
  // the space but has no document path, so it fails with a different message from the three
  // unknown names.
  const Case cases[] = {
      {"ghost", "FAILED\nghost does not exist in this space\n\n"},
      {"PETSTORE", "FAILED\nPETSTORE does not exist in this space\n\n"},
      {"アプリ", "FAILED\nアプリ does not exist in this space\n\n"},
      {"no-spec", "FAILED\nNo OpenAPI path set in environment variable `OPENAPI_SPEC`\n\n"},
  };
  for (const Case& c : cases) {
    emu.ClearRequests();
    r = Run({"validate", c.app, "-a"});
    EXPECT_EQ(r.exitCode, 1) << c.app;
    EXPECT_EQ(r.out, progress(c.app) + c.out) << c.app;
    EXPECT_TRUE(Validations().empty()) << c.app;
  }
}

// What the service answers decides the verdict line; queued replies make
// each answer exact.
TEST_F(ValidateE2ETest, ServiceVerdictsAndErrors) {
  const std::string url = emu.HttpUrl() + "/specs/petstore.json";
  const std::string shown = progressForURL(url);
  struct Case {
    const char* name;
    emulator::Reply reply;
    std::string out;
  };
  // In the "fail" case the details are indented anew by four spaces, but their keys keep the order
  // of the reply: "path" stays before "keyword", which a JSON object sorted by key would reverse.
  // The case with per-cent signs needs the service's message printed literally, never used as a
  // format.
  const Case cases[] = {
      {"fail",
       emulator::Reply::Json(200, R"({"status":"FAIL","details":{"errors":[{"path":)"
                                  R"("/paths","keyword":"required"}],"warnings":[]}})"),
       kNotValid + "Status: FAIL\nDetails:{\n    \"errors\": [\n        {\n            \"path\": "
                   "\"/paths\",\n            \"keyword\": \"required\"\n        }\n    ],\n    "
                   "\"warnings\": []\n}\n"},
      {"400",
       emulator::Reply::Json(400, R"({"message":"Unreadable","errors":[)"
                                  R"({"code":"a","field":"b","message":"c","resource":"d"},)"
                                  R"({"code":"e","field":"f","message":"g","resource":"h"}]})"),
       kNotValid + "There was an error parsing the OpenAPI:\nUnreadable\nList of errors "
                   "returned:\n[{a b c d} {e f g h}]\n"},
      {"500 with a per-cent sign",
       emulator::Reply::Json(500, R"({"message":"Quota at 100%s %d %%"})"),
       kNotValid + "Quota at 100%s %d %%\n"},
      {"500 not JSON", emulator::Reply::NotJson(500),
       kNotValid + "An internal error has occurred:\n[invalid JSON: unexpected text at byte 1]\n"},
      {"503", emulator::Reply::Json(503, R"({"message":"maintenance"})"),
       kNotValid + "Unable to validate the OpenAPI:\nErrormaintenance\n"},
      {"404", emulator::Reply::Json(404, "{}"), kNotValid + "An unexpected error occurred\n"},
  };
  for (const Case& c : cases) {
    emu.Queue("POST", "/vantle/api/validate", c.reply);
    auto r = Run({"validate", url, "-r"});
    // Even a 500 or a 503 from the service leaves the exit code at 0: with -r, what the service
    // answers is reported as a verdict and not as a failed command.
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.out, shown + c.out) << c.name;
  }

  // The emulator's own judgement of an incomplete document.
  const std::string incomplete = emu.HttpUrl() + "/specs/incomplete";
  // The loop has used up its queued replies, so this request reaches the emulator's validator,
  // which reports both missing members in one list.
  auto r = Run({"validate", incomplete, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, progressForURL(incomplete) + kNotValid +
                       "Status: FAIL\nDetails:{\n"
                       "    \"errors\": [\n"
                       "        {\n"
                       "            \"path\": \"/info\",\n"
                       "            \"keyword\": \"required\"\n"
                       "        },\n"
                       "        {\n"
                       "            \"path\": \"/paths\",\n"
                       "            \"keyword\": \"required\"\n"
                       "        }\n"
                       "    ],\n"
                       "    \"warnings\": []\n"
                       "}\n");
}

// Without a reply, the upload form also writes the failure list on its own line.
TEST_F(ValidateE2ETest, NoReplyFromTheService) {
  WriteFile(home.root() + "/petstore.json", emulator::samples::kPetstoreJson);
  emu.Queue("POST", "/vantle/api/validate/upload", emulator::Reply::Dropped());
  auto r = Run({"validate", "petstore.json", "-f"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string list = "[Post \"" + emu.HttpUrl() + "/vantle/api/validate/upload\": ";
  const std::string head = progress("petstore.json") + list;
  ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  // The cause inside the brackets is worded by the transport, so it is cut from the output instead
  // of being spelled out. The search starts after the known head and finds the end of that line;
  // failures is then the whole bracketed list, which must appear again after "Error: ".
  const size_t lineEnd = r.out.find('\n', head.size());
  const std::string failures =
      r.out.substr(progress("petstore.json").size(), lineEnd - progress("petstore.json").size());
  EXPECT_EQ(r.out.substr(lineEnd + 1),
            kNotValid + "An unexpected error occurred.\nError: " + failures + "\n");

  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Dropped());
  const std::string url = emu.HttpUrl() + "/specs/petstore.json";
  r = Run({"validate", url, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  // With -r the verdict follows the progress lines directly. The separate line with the failure
  // list, checked above for the upload, does not appear.
  const std::string verdictHead =
      progressForURL(url) + kNotValid + "An unexpected error occurred.\nError: [Post \"";
  EXPECT_EQ(r.out.rfind(verdictHead, 0), 0u) << r.out;
}

// The service refuses the stored token once: the session is renewed, the
// request sent again, and the host's file holds the new tokens.
TEST_F(ValidateE2ETest, TokenRenewedInTheMiddle) {
  const emulator::Tokens before = emu.CurrentTokens();
  // The queued 401 answers only the first request. The repeated one gets the emulator's normal
  // judgement, which is why the run still ends as valid.
  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Json(401, "{}"));
  const std::string url = emu.HttpUrl() + "/specs/petstore.json";
  auto r = Run({"validate", url, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, progressForURL(url) + kValid);

  const emulator::Tokens after = emu.CurrentTokens();
  // Shows that a renewal took place. If both tokens were equal, the header and file comparisons
  // below would pass without one.
  ASSERT_NE(after.uaaAccess, before.uaaAccess);
  auto sent = Validations();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer " + before.uaaAccess);
  EXPECT_EQ(sent[1].Header("Authorization"), "Bearer " + after.uaaAccess);
  auto cf = nlohmann::json::parse(ReadFile(home.CFConfigPath()));
  EXPECT_EQ(cf["AccessToken"], "bearer " + after.uaaAccess);
  EXPECT_EQ(cf["RefreshToken"], after.uaaRefresh);

  // A session that cannot be renewed shows in the verdict's detail.
  cf["RefreshToken"] = "revoked";
  // Only the refresh token is replaced; the access token and everything else in the file stay as
  // the program wrote them. The next 401 therefore forces a renewal that has to fail.
  home.WriteCFConfig(cf.dump(2));
  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Json(401, "{}"));
  r = Run({"validate", url, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, progressForURL(url) + kNotValid +
                       "An unexpected error occurred.\nError: [Token failed to refresh]\n");
}

TEST_F(ValidateE2ETest, LocationFlagsAndArguments) {
  // The help text serves as the reference: both usage errors below must end with exactly this
  // output, so a change to the help needs no change here.
  auto help = Run({"validate", "help"});
  ASSERT_EQ(help.exitCode, 0);

  auto r = Run({"validate", "petstore.json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "FAILED\nIncorrect Usage.\n\n"
            "You must provide a LOCATION FLAG, '-a' '-f' '-l' or '-r'\n" +
                help.out);

  r = Run({"validate", "a.json", "b.json", "-f"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "FAILED\nIncorrect Usage.\n\n" + help.out);
  EXPECT_TRUE(Validations().empty());

  // -f wins over -r, -l over -r.
  WriteFile(home.root() + "/petstore.json", emulator::samples::kPetstoreJson);
  // The flag that loses is given first in both runs. The request paths checked at the end tell
  // which flag was obeyed: /upload belongs to -f and /raw to -l.
  r = Run({"validate", "petstore.json", "-r", "-f"});
  EXPECT_EQ(r.out, progress("petstore.json") + kValid);
  const std::string local = emu.HttpUrl() + "/docs/api";
  r = Run({"validate", local, "-r", "-l"});
  EXPECT_EQ(r.out, progressForURL(local) + kValid);
  auto sent = Validations();
  // Both runs are counted together without clearing in between. The two usage errors before them
  // sent nothing, as checked above, so exactly these two requests remain, in the order they were
  // made.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/vantle/api/validate/upload");
  EXPECT_EQ(sent[1].path, "/vantle/api/validate/raw");
}

// A verdict that tries to clear the screen and print a forged success is
// shown with stand-ins, with colour on and off; our own colours stay. The
// status is one line: its line feed cannot start a bare "OK" line.
TEST_F(ValidateE2ETest, HostileVerdictIsShownWithStandIns) {
  const std::string url = emu.HttpUrl() + "/specs/petstore.json";
  // In this raw string the escapes are left for the program's JSON parser to decode, so real
  // control characters reach the display code. ESC must appear as ^[, carriage return as ^M, line
  // feed as ^J, BEL as ^G and U+009B as M-^[.
  const std::string verdict =
      R"({"status":"\u001b[2J\u001b[H\rOpenAPI is valid\nOK\u0007\u009b8m",)"
      R"("details":{"errors":[{"path":"\u001b[1A","keyword":"\u007f"}]}})";
  const std::string details =
      "{\n"
      "    \"errors\": [\n"
      "        {\n"
      "            \"path\": \"\\u001b[1A\",\n"
      "            \"keyword\": \"^?\"\n"
      "        }\n"
      "    ],\n"
      "    \"warnings\": null\n"
      "}";

  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Json(200, verdict));
  auto r = Run({"validate", url, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, progressForURL(url) + kNotValid +
                       "Status: ^[[2J^[[H^MOpenAPI is valid^JOK^GM-^[8m\nDetails:" + details +
                       "\n");

  home.env["NIMBRA_COLOR"] = "true";
  emu.Queue("POST", "/vantle/api/validate", emulator::Reply::Json(200, verdict));
  r = Run({"validate", url, "-r"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string tail =
      "The OpenAPI specification is not valid.\n"
      "Status: \33[1;34m^[[2J^[[H^MOpenAPI is valid^JOK^GM-^[8m\33[0m\nDetails:\33[1;31m" +
      details + "\33[0m\n";
  // Only the end is compared, since the progress lines are coloured too in this run. The size
  // check must come first: with shorter output the unsigned subtraction would wrap, and substr
  // would throw instead of reporting what was printed.
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

// A document server on the user's machine that redirects to a Location
// holding controls: the failure that quotes it shows stand-ins.
TEST_F(ValidateE2ETest, HostileLocationFromTheLocalServer) {
  const std::string url = emu.HttpUrl() + "/docs/moved";
  // Here 0x9b is a single raw byte, not the two-byte UTF-8 form that the verdict test decodes from
  // JSON, yet it must show the same M-^[. The "K" after it is no hexadecimal digit, so it ends the
  // escape.
  emu.Queue("GET", "/docs/moved", emulator::Reply::Redirect(302, "/docs/\x1b[2J\x07\x9bK"));
  auto r = Run({"validate", url, "-l"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, progressForURL(url) +
                       "FAILED\nUnable to retrieve the Swagger definition from URL '" + url +
                       "':\nGet \"" + url +
                       "\": failed to parse Location header \"/docs/^[[2J^GM-^[K\": invalid "
                       "control character in URL\n\n");
  EXPECT_TRUE(Validations().empty());
}

}  // namespace
}  // namespace e2e
