// `generate` run as the host runs it, against the emulator: whole standard
// output, exit code and the files left in the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "emulator/sdk_builder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using emulator::Reply;

// Each test runs `generate` as a separate process in a scratch directory, with an emulator
// standing in for the services it talks to. The fixture starts the emulator with one scenario,
// writes its tokens and URLs into the host's configuration, and then a test checks three things:
// the text printed, the requests the emulator recorded and the files left behind. A reply queued
// for a path takes the place of the emulator's own answer, which is how failures are staged.
// Requests pile up over the runs of a test until ClearRequests, so a count or a "first" request
// covers every run since then.
const char* const kSpaceGuid = "3f6b8e2a-41c7-4d59-9a0e-7b1c2d3e4f50";
const char* const kStatusPath = "/vantle/api/generator/*/status";
const char* const kDownloadPath = "/vantle/api/generator/*/download";

// The space carries the guid that SetUp writes as the targeted one, so `-a` looks for its apps
// here. Tests rely on the exact names and paths below, both for lookup and for the SDK names
// derived from them.
emulator::Scenario scenario() {
  emulator::Scenario s;
  emulator::Space dev;
  dev.guid = kSpaceGuid;
  dev.name = "dev";
  emulator::App petstore = emulator::samples::PetstoreApp("petstore");
  emulator::App dotted = petstore;
  // Same app under a name with a dot, which the derived SDK name drops: "my.app" gives "myapp".
  dotted.name = "my.app";
  // An app without any OpenAPI setting, for the failure where there is no document to submit.
  emulator::App bare;
  bare.name = "worker";
  dev.apps = {petstore, dotted, bare};
  s.spaces = {dev};
  s.documents["/specs/petstore.yaml"] = {emulator::samples::kPetstoreYaml, "application/x-yaml",
                                         200};
  // No extension in this path, so a name cannot be taken from it and `-l` falls back to
  // "localOpenAPISpec".
  s.documents["/specs/api"] = {emulator::samples::kPetstoreJson, "application/json", 200};
  return s;
}

// The entries of the archive the emulator builds for the petstore document.
std::vector<std::string> petstoreEntries(const std::string& name, const std::string& platform) {
  return emulator::SdkEntryNames(name, platform,
                                 nlohmann::ordered_json::parse(emulator::samples::kPetstoreJson));
}

// Takes a copy, so the caller's list keeps its order. Sorting both sides makes a comparison
// independent of directory order, while duplicates stay in and still count as a difference.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// rfind with position 0 can match only at the start, so this is a "starts with" test for the ZIP
// local file header signature. It says nothing about the rest of the file; tests that care about
// that compare the content or the unpacked tree.
bool isZip(const std::string& path) { return ReadFile(path).rfind("PK\x03\x04", 0) == 0; }

class GenerateE2ETest : public ::testing::Test {
 protected:
  // The URLs and tokens are read once the emulator runs, then written where the program looks for
  // them. The two tokens differ: the UAA one goes into the CF configuration, the IAM one into the
  // host's.
  void SetUp() override {
    emu.LoadScenario(scenario());
    emu.Start();
    const auto tokens = emu.CurrentTokens();
    home.WriteCFConfig(CFConfigJSON(emu.HttpsUrl(), "bearer " + tokens.uaaAccess, "org-guid", "org",
                                    kSpaceGuid, "dev"));
    home.WriteHostConfig(HostConfigJSON("Bearer " + tokens.iamAccess));
    home.AimServicesAt(emu.HttpsUrl());
    // The emulator's HTTPS listener uses its own authority, so the child process has to be told
    // which CA file to trust.
    home.env["SSL_CERT_FILE"] = emu.CaFile();
    // Present in every test, so a check of the whole working directory has to expect this file as
    // well.
    WriteFile(at("petstore.json"), emulator::samples::kPetstoreJson);
  }

  // Joins by plain text, so `rel` must be relative. The result is what the test process uses,
  // while the program itself mostly gets relative paths and resolves them against the same
  // directory.
  std::string at(const std::string& rel) const { return work.path() + "/" + rel; }

  // `args` is a copy, so putting the command name in front leaves the caller's list unchanged and
  // the same list can be run twice.
  ProcessResult generate(std::vector<std::string> args) {
    args.insert(args.begin(), "generate");
    return home.Run(args, "", work.path());
  }

  // The first line of a run that got as far as generating. Expected outputs are built by appending
  // to it; the default platform name belongs to `--go`.
  static std::string spinner(const std::string& name, const std::string& platform = "Go") {
    return "Generating the '" + name + "' SDK for the " + platform + " platform...\n";
  }

  // The job URL the service handed out, from the job it was asked about.
  std::string jobURL() const {
    // Takes the first status poll on record and swaps its ending: ".../generator/J/status" loses
    // the 7 characters of "/status" and gains "/download". With earlier runs still recorded it
    // would name their job, so callers clear the requests before the run they ask about. Without a
    // poll the result is empty.
    auto polls = emu.Requests("GET", kStatusPath);
    if (polls.empty()) return "";
    std::string path = polls.front().path;
    return emu.HttpsUrl() + path.substr(0, path.size() - std::string("/status").size()) +
           "/download";
  }

  emulator::Emulator emu;
  Home home;
  ScratchDir work;
};

TEST_F(GenerateE2ETest, EveryLocationKindEndsWithTheArchive) {
  WriteFile(at("petstore.yaml"), emulator::samples::kPetstoreYaml);
  struct Case {
    std::vector<std::string> args;
    std::string name;
    std::string platform;
    std::string servicePath;  // where the submission went
  };
  // The submission path depends on the kind of location: `-f` posts to upload/ plus the platform,
  // `-l` puts the SDK name before the platform, and `-r` and `-a` use the platform alone. The
  // platform segment is not always the flag's word: `--ios` becomes ios_swift and `--swift`
  // becomes server_swift.
  const std::vector<Case> cases = {
      {{"petstore.yaml", "PetFile", "-f", "--ios"},
       "PetFile",
       "iOS Swift",
       "/vantle/api/generator/upload/ios_swift"},
      {{emu.HttpUrl() + "/specs/petstore.yaml", "PetRemote", "-r", "--android"},
       "PetRemote",
       "Android",
       "/vantle/api/generator/android"},
      {{emu.HttpsUrl() + "/specs/api", "PetLocal", "-l", "--js"},
       "PetLocal",
       "Javascript",
       "/vantle/api/generator/PetLocal/js"},
      {{"petstore", "PetApp", "-a", "--swift"},
       "PetApp",
       "Swift Server",
       "/vantle/api/generator/server_swift"},
  };
  for (const Case& c : cases) {
    // Without this the count of one submission below would include those of the earlier cases.
    emu.ClearRequests();
    auto r = generate(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, spinner(c.name, c.platform) + "The '" + c.name +
                         "' SDK has been successfully generated and placed into " + c.name +
                         ".zip\nOK\n");
    EXPECT_TRUE(isZip(at(c.name + ".zip"))) << c.name;

    auto posts = emu.Requests("POST", "/vantle/api/generator/*");
    // ASSERT rather than EXPECT, because the next lines index into the list.
    ASSERT_EQ(posts.size(), 1u) << c.name;
    EXPECT_EQ(posts[0].path, c.servicePath);
    EXPECT_EQ(posts[0].Header("x-codegen-origin"), "cli");
  }
}

TEST_F(GenerateE2ETest, EachKindSendsTheDocumentItsOwnWay) {
  WriteFile(at("petstore.yaml"), emulator::samples::kPetstoreYaml);
  ASSERT_EQ(generate({"petstore.yaml", "A", "-f", "--go"}).exitCode, 0);
  // Requests are not cleared in this test, so back() picks the submission of the latest run.
  auto post = emu.Requests("POST", "/vantle/api/generator/*").back();
  EXPECT_EQ(post.Param("name"), "A");
  // A file goes up as one multipart part, under its own name and with its bytes unchanged.
  ASSERT_EQ(post.parts.size(), 1u);
  EXPECT_EQ(post.parts[0].filename, "petstore.yaml");
  EXPECT_EQ(post.parts[0].content, emulator::samples::kPetstoreYaml);

  const std::string remote = emu.HttpUrl() + "/specs/petstore.yaml?a=1&b=2";
  ASSERT_EQ(generate({remote, "B", "-r", "--go"}).exitCode, 0);
  post = emu.Requests("POST", "/vantle/api/generator/*").back();
  EXPECT_EQ(post.body, R"({"name":"B","options":{},"swaggerUrl":")" + remote + R"("})");

  // With `-l` the program fetches the document itself and posts its text as the body. The emulator
  // serves it as application/x-yaml, yet it is submitted as text/x-yaml with a charset.
  ASSERT_EQ(generate({emu.HttpsUrl() + "/specs/petstore.yaml", "C", "-l", "--go"}).exitCode, 0);
  post = emu.Requests("POST", "/vantle/api/generator/*").back();
  EXPECT_EQ(post.Header("Content-Type"), "text/x-yaml; charset=utf-8");
  EXPECT_EQ(post.body, emulator::samples::kPetstoreYaml);

  // The app's document URL goes to the service plain.
  ASSERT_EQ(generate({"petstore", "D", "-a", "--go"}).exitCode, 0);
  post = emu.Requests("POST", "/vantle/api/generator/*").back();
  EXPECT_EQ(post.body, R"({"name":"D","options":{},"swaggerUrl":")" +
                           emu.AppDocumentUrl("petstore") + R"("})");
}

TEST_F(GenerateE2ETest, NameDerivedFromTheLocation) {
  struct Case {
    std::string file;  // written in the working directory; empty: not a file
    std::vector<std::string> args;
    std::string name;
  };
  // For a file, the directory and the last extension go and other dots stay: "spec.json.yaml"
  // gives "spec.json". When the last path component has no extension, the whole argument is used
  // with its slashes and dots removed: "specs.yaml/petstore" gives "specsyamlpetstore".
  const std::vector<Case> cases = {
      {"specs/petstore.yaml", {"./specs/petstore.yaml", "-f", "--go"}, "petstore"},
      {"spec.json.yaml", {"spec.json.yaml", "-f", "--go"}, "spec.json"},
      {"a.yaml.bak.yaml", {"a.yaml.bak.yaml", "-f", "--go"}, "a.yaml.bak"},
      // Only the last "/" counts, a backslash is part of the name.
      {"C:/work\\api.json", {"C:/work\\api.json", "-f", "--go"}, "work\\api"},
      // An extension seen only in a directory name is no file's extension.
      {"specs.yaml/petstore", {"specs.yaml/petstore", "-f", "--go"}, "specsyamlpetstore"},
      {"", {"my.app", "-a", "--go"}, "myapp"},
      {"", {emu.HttpsUrl() + "/specs/api", "-l", "--go"}, "localOpenAPISpec"},
      // A third argument is ignored.
      {"", {"petstore", "Named", "extra", "-a", "--go"}, "Named"},
  };
  for (const Case& c : cases) {
    // The content is JSON even under a .yaml name, so these cases vary the name alone.
    if (!c.file.empty()) WriteFile(at(c.file), emulator::samples::kPetstoreJson);
    auto r = generate(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out, spinner(c.name) + "The '" + c.name +
                         "' SDK has been successfully generated and placed into " + c.name +
                         ".zip\nOK\n");
    // The archive lands in the working directory, even when the document was read from a
    // subdirectory.
    EXPECT_TRUE(isZip(at(c.name + ".zip"))) << c.name;
  }
}

TEST_F(GenerateE2ETest, FirstFlagInTheDocumentedOrderWins) {
  // -a before -f: the argument is an app name; --ios before --android, --js before --go.
  auto r = generate({"petstore", "X", "-f", "-a", "--android", "--ios"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, spinner("X", "iOS Swift").size()), spinner("X", "iOS Swift"));
  EXPECT_EQ(emu.Requests("POST", "/vantle/api/generator/*").back().path,
            "/vantle/api/generator/ios_swift");

  r = generate({"petstore.json", "Y", "-f", "--go", "--js"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The upload segment shows that `-f` was in effect, and js won although `--go` was typed first.
  EXPECT_EQ(emu.Requests("POST", "/vantle/api/generator/*").back().path,
            "/vantle/api/generator/upload/js");
}

TEST_F(GenerateE2ETest, JobFailuresAreReported) {
  struct Case {
    Reply poll;
    std::string message;
  };
  // Messages of a FAILED job are printed as a bracketed list, a validation message as plain text.
  // The "100% wrong" case makes sure a percent sign from the service is not taken as a format
  // directive. An unknown job gets the same text whether it is reported by status or by a 404.
  const std::vector<Case> cases = {
      {Reply::Json(200, R"({"status":"FAILED","messages":[{"message":"a"},{"message":"b"}]})"),
       "Generation Failed.\n[{a} {b}]"},
      {Reply::Json(200, R"({"status":"VALIDATION_FAILED","messages":[{"message":"100% wrong"}]})"),
       "The OpenAPI specification is not valid.\n100% wrong"},
      {Reply::Json(200, R"({"status":"NONEXISTENT"})"),
       "An internal error has occurred, try again"},
      {Reply::Json(404, "{}"), "An internal error has occurred, try again"},
  };
  for (const Case& c : cases) {
    // One reply for one poll: each run has to use up its own, or the next case would get the wrong
    // one. The submission before it is answered by the emulator as usual.
    emu.Queue("GET", kStatusPath, c.poll);
    auto r = generate({"petstore.json", "Petstore", "-f", "--go"});
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.out, spinner("Petstore") + "FAILED\n" + c.message + "\n\n");
    EXPECT_FALSE(Exists(at("Petstore.zip"))) << c.message;
  }
  // Nothing was cleared in the loop, so this covers all the runs: a failed job must not lead to a
  // download.
  EXPECT_TRUE(emu.Requests("GET", kDownloadPath).empty());
}

// The job's messages come from the service: a failed job cannot clear the
// screen or forge a success line.
TEST_F(GenerateE2ETest, HostileJobMessagesAreShownWithStandIns) {
  emu.Queue("GET", kStatusPath,
            Reply::Json(200, R"({"status":"FAILED","messages":[{"message":"\u001b[2J\u001b[H"},)"
                             R"({"message":"\rSDK ready\u0007\u009b"}]})"));
  auto r = generate({"petstore.json", "Petstore", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  // Control characters appear in caret notation, the code plus 0x40: ESC 0x1b becomes ^[, carriage
  // return ^M and bell ^G. U+009B is 0x80 above ESC and so gets the M- prefix, giving M-^[.
  EXPECT_EQ(r.out, spinner("Petstore") +
                       "FAILED\nGeneration Failed.\n[{^[[2J^[[H} {^MSDK ready^GM-^[}]\n\n");
  EXPECT_FALSE(Exists(at("Petstore.zip")));
}

TEST_F(GenerateE2ETest, InvalidDocumentFailsTheJob) {
  // No reply is queued here: the emulator itself judges the document and fails the job.
  WriteFile(at("broken.json"), emulator::samples::kMissingInfoAndPaths);
  auto r = generate({"broken.json", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string head = spinner("broken") + "FAILED\nThe OpenAPI specification is not valid.\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_FALSE(Exists(at("broken.zip")));
}

TEST_F(GenerateE2ETest, SubmissionFailures) {
  auto r = generate({"missing.yaml", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string head = spinner("missing") +
                           "FAILED\nUnable to retrieve the OpenAPI definition from local file "
                           "'missing.yaml':\n";
  // Only the start is compared, since the reason that follows the colon depends on the system.
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
  // An unreadable file ends the run before anything is submitted.
  EXPECT_TRUE(emu.Requests("POST", "*").empty());

  // The fields of each error are printed by value in the order code, field, message, resource,
  // hence {c f m r}.
  emu.Queue("POST", "/vantle/api/generator/*",
            Reply::Json(400, R"({"message":"Bad","errors":[{"code":"c","field":"f",)"
                             R"("message":"m","resource":"r"}]})"));
  r = generate({"petstore.json", "P", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("P") +
                       "FAILED\nThere was an error parsing the OpenAPI:\nBad\nList of errors "
                       "returned:\n[{c f m r}]\n\n");
}

TEST_F(GenerateE2ETest, DownloadPlacesTheArchive) {
  fs::create_directory(at("out"));
  struct Case {
    std::string output;
    std::string path;
  };
  // The path shown is normalised: a leading "./" and trailing slashes disappear, so "./out//"
  // gives "out/P.zip". An absolute directory stays absolute in the message.
  for (const Case& c : std::vector<Case>{{"out", "out/P.zip"},
                                         {"out/", "out/P.zip"},
                                         {"./out//", "out/P.zip"},
                                         {at("out"), at("out/P.zip")}}) {
    // Removes the previous round's archive, so the check below sees this round's file. In the
    // first round there is none, which fs::remove accepts.
    fs::remove(at("out/P.zip"));
    auto r = generate({"petstore.json", "P", "-f", "--go", "--output", c.output});
    EXPECT_EQ(r.exitCode, 0) << c.output << "\n" << r.out;
    EXPECT_EQ(r.out, spinner("P") + "The 'P' SDK has been successfully generated and placed into " +
                         c.path + "\nOK\n");
    EXPECT_TRUE(isZip(at("out/P.zip"))) << c.output;
  }

  // The directory is not created.
  auto r = generate({"petstore.json", "P", "-f", "--go", "--output", "nowhere"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string head = spinner("P") + "FAILED\nUnable to save the SDK file 'nowhere/P.zip':\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_FALSE(Exists(at("nowhere")));
}

TEST_F(GenerateE2ETest, DownloadRefusals) {
  // The service's own message "gone" is not shown; the list in the output is empty.
  emu.Queue("GET", kDownloadPath, Reply::Json(404, R"({"message":"gone"})"));
  auto r = generate({"petstore.json", "P", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("P") + "FAILED\nAn internal error has occurred:\n[]\n\n");
  EXPECT_FALSE(Exists(at("P.zip")));

  // A conflict waits one real interval before giving up.
  emu.ClearRequests();
  emu.Queue("GET", kDownloadPath, Reply::Json(409, "{}"));
  auto start = std::chrono::steady_clock::now();
  r = generate({"petstore.json", "P", "-f", "--go"});
  // A lower bound only, taken around the whole run, so a slow machine cannot make it fail.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("P") +
                       "FAILED\nThe Vantle job is not complete and is taking longer than "
                       "expected.\nTry `" +
                       jobURL() + "` in a few minutes\n\n");
  // After the wait the program gives up without asking for the archive a second time.
  EXPECT_EQ(emu.Requests("GET", kDownloadPath).size(), 1u);
  EXPECT_FALSE(Exists(at("P.zip")));
}

// Over TLS, an archive in a body that only the server's close ends (no
// length, no chunks): whole, it is as good as any other; cut, the download
// fails as one cut mid-body does and leaves no file behind.
TEST_F(GenerateE2ETest, ArchiveEndedByTheClose) {
  // Built from the same name, platform and document as the emulator's own archive, so its entries
  // can be compared with petstoreEntries, and its bytes with the saved file.
  const std::string archive = emulator::BuildSdkArchive(
      "P", "go", nlohmann::ordered_json::parse(emulator::samples::kPetstoreJson));
  for (const bool unzip : {false, true}) {
    std::vector<std::string> args = {"petstore.json", "P", "-f", "--go"};
    if (unzip) args.push_back("--unzip");

    emu.ClearRequests();
    // The first two thirds of the archive, then the close. No length was announced, so the headers
    // cannot reveal that bytes are lacking.
    emu.Queue(
        "GET", kDownloadPath,
        Reply::EndingAtClose(200, archive.substr(0, archive.size() * 2 / 3), "application/zip"));
    auto r = generate(args);
    EXPECT_EQ(r.exitCode, 1) << unzip;
    EXPECT_EQ(r.out, spinner("P") + "FAILED\nAn unexpected error occurred.\nError: [Get \"" +
                         jobURL() + "\": transfer closed with outstanding read data remaining]\n\n")
        << unzip;
    EXPECT_EQ(r.err, "") << unzip;
    // Compares the whole working directory, so a partial or temporary file left under any name
    // fails the test. It holds in the second round only because the first one removes its results.
    EXPECT_EQ(Tree(work.path()), std::vector<std::string>{"petstore.json"}) << unzip;

    emu.Queue("GET", kDownloadPath, Reply::EndingAtClose(200, archive, "application/zip"));
    r = generate(args);
    EXPECT_EQ(r.exitCode, 0) << unzip << "\n" << r.out;
    if (unzip) {
      // The four dots are the directory "." followed by the "..." of the message.
      EXPECT_EQ(r.out, spinner("P") +
                           "Unzipping the SDK into ....\nThe 'P' SDK has been successfully "
                           "generated into the current directory.\nOK\n");
      // Tree gives paths relative to the directory it is asked about, while the archive's entries
      // start with "P/". The prefix and the entry for the directory itself are added to make the
      // two comparable.
      std::vector<std::string> got = Tree(at("P"));
      for (auto& entry : got) entry = "P/" + entry;
      got.push_back("P/");
      EXPECT_EQ(sorted(got), sorted(petstoreEntries("P", "go")));
      EXPECT_FALSE(Exists(at("P.zip")));
      fs::remove_all(at("P"));
    } else {
      EXPECT_EQ(
          r.out,
          spinner("P") + "The 'P' SDK has been successfully generated and placed into P.zip\nOK\n");
      EXPECT_EQ(ReadFile(at("P.zip")), archive);
      fs::remove(at("P.zip"));
    }
  }
}

TEST_F(GenerateE2ETest, JobThatRunsAWhileIsWaitedFor) {
  // Changes the job statuses alone and keeps the apps, documents and space that SetUp loaded.
  emulator::Scenario s = emu.CurrentScenario();
  s.jobStatuses = {"RUNNING", "FINISHED"};
  emu.LoadScenario(s);
  auto r = generate({"petstore.json", "P", "-f", "--go"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, spinner("P") +
                       "The 'P' SDK has been successfully generated and placed into P.zip\nOK\n");
  // One poll for each status: RUNNING makes the program ask again, FINISHED ends the wait.
  EXPECT_EQ(emu.Requests("GET", kStatusPath).size(), 2u);
}

TEST_F(GenerateE2ETest, UnzipIntoTheCurrentOrAnotherDirectory) {
  fs::create_directory(at("out"));
  struct Case {
    std::vector<std::string> outputArgs;
    std::string shown;
    std::string success;
    std::string dir;  // where the SDK lands, relative to the working directory
  };
  const std::string current =
      "The 'Petstore' SDK has been successfully generated into the "
      "current directory.\n";
  // Only no `--output` at all or exactly "." is called the current directory. "./" unpacks to the
  // same place but is shown as it was typed.
  const std::vector<Case> cases = {
      {{}, ".", current, "."},
      {{"--output", "."}, ".", current, "."},
      {{"--output", "./"},
       "./",
       "The 'Petstore' SDK has been successfully generated into `./`\n",
       "."},
      {{"--output", "out"},
       "out",
       "The 'Petstore' SDK has been successfully generated into `out`\n",
       "out"},
  };
  const auto want = sorted(petstoreEntries("Petstore", "go"));
  for (const Case& c : cases) {
    // Three of the cases unpack into the same place, so leftovers of one could hide a failure of
    // the next, or get in its way.
    fs::remove_all(at("Petstore"));
    fs::remove_all(at("out/Petstore"));
    std::vector<std::string> args = {"petstore.json", "Petstore", "-f", "--go", "--unzip"};
    args.insert(args.end(), c.outputArgs.begin(), c.outputArgs.end());
    auto r = generate(args);
    EXPECT_EQ(r.exitCode, 0) << c.shown << "\n" << r.out;
    EXPECT_EQ(r.out, spinner("Petstore") + "Unzipping the SDK into " + c.shown + "...\n" +
                         c.success + "OK\n");
    // The archive is gone, its contents are there.
    EXPECT_FALSE(Exists(at(c.dir + "/Petstore.zip"))) << c.shown;
    std::vector<std::string> got = Tree(at(c.dir + "/Petstore"));
    for (auto& entry : got) entry = "Petstore/" + entry;
    got.push_back("Petstore/");
    EXPECT_EQ(sorted(got), want) << c.shown;
  }
}

TEST_F(GenerateE2ETest, DamagedArchiveIsKept) {
  // Starts with a ZIP signature but holds no valid entries after it, so the download succeeds and
  // the failure comes from unpacking.
  const std::string damaged = std::string("PK\x03\x04", 4) + std::string(200, '\x7f');
  emu.Queue("GET", kDownloadPath, Reply::Text(200, damaged, "application/zip"));
  auto r = generate({"petstore.json", "Petstore", "-f", "--go", "--unzip"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("Petstore") +
                       "Unzipping the SDK into ....\nFAILED\nThe SDK was successfully generated, "
                       "but there was an error unzipping the archived file\n\n");
  // The user keeps exactly the bytes the service sent.
  EXPECT_EQ(ReadFile(at("Petstore.zip")), damaged);
}

// Links planted in the output directory lead nowhere: the download replaces
// one in the archive's place, and unpacking refuses to go through one in the
// SDK's way, keeping the archive. What they point at stays as it was.
TEST_F(GenerateE2ETest, LinksInTheOutputDirectoryLeadNowhere) {
  fs::create_directory(at("out"));
  fs::create_directory(at("elsewhere"));
  WriteFile(at("victim"), "the user's");
  fs::create_symlink(at("victim"), at("out/Pets.zip"));
  auto r = generate({"petstore.json", "Pets", "-f", "--go", "--output", "out"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The link itself was replaced by a regular file. Writing through it would have changed the
  // victim's text checked below.
  EXPECT_FALSE(fs::is_symlink(at("out/Pets.zip")));
  EXPECT_TRUE(isZip(at("out/Pets.zip")));
  EXPECT_EQ(ReadFile(at("victim")), "the user's");

  // Clears the first run's archive, so the one found after the second run is known to be its own.
  fs::remove(at("out/Pets.zip"));
  // The link stands where the SDK's top directory would be created, so following it would unpack
  // into "elsewhere".
  fs::create_directory_symlink(at("elsewhere"), at("out/Pets"));
  r = generate({"petstore.json", "Pets", "-f", "--go", "--unzip", "--output", "out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("Pets") +
                       "Unzipping the SDK into out...\nFAILED\nThe SDK was successfully generated, "
                       "but there was an error unzipping the archived file\n\n");
  EXPECT_TRUE(isZip(at("out/Pets.zip")));
  EXPECT_TRUE(fs::is_symlink(at("out/Pets")));
  EXPECT_TRUE(fs::is_empty(at("elsewhere")));
  EXPECT_EQ(ReadFile(at("victim")), "the user's");
}

TEST_F(GenerateE2ETest, UnknownSourcesFailBeforeSubmitting) {
  auto r = generate({"ghost", "-a", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("ghost") + "FAILED\nghost does not exist in this space\n\n");

  // The app names no document: its message, not a URL, and nothing is sent.
  r = generate({"worker", "-a", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, spinner("worker") +
                       "FAILED\nNo OpenAPI path set in environment variable `OPENAPI_SPEC`\n\n");

  // Nothing listens there.
  r = generate({"http://127.0.0.1:1/spec.json", "-l", "--go"});
  EXPECT_EQ(r.exitCode, 1);
  // The name "spec" comes from the URL's last component. The rest of the output is the transport's
  // own error text, so just its start and its closing blank line are checked.
  const std::string head = spinner("spec") +
                           "FAILED\nUnable to retrieve the Swagger definition from URL "
                           "'http://127.0.0.1:1/spec.json':\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");

  // Checked once at the end for the three runs together, as no requests were cleared in between.
  EXPECT_TRUE(emu.Requests("POST", "*").empty());
}

}  // namespace
}  // namespace e2e
