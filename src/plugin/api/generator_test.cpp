/*
 * Runs generatorClient against an emulated service and checks both sides: the requests it sends
 * and the texts or files it returns. A test can queue replies, which take the place of the
 * emulator's own answers, or let the emulator run a real job from submission to download. The
 * tests follow a job's path: submitting, polling its status, then saving the archive. Expected
 * messages are written out in full English, so they depend on the locale and colour setting made
 * in the fixture. Elapsed times are mostly checked as lower bounds, since a slow machine may take
 * longer but no correct wait can be shorter.
 */
#include "plugin/api/generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "plugin/i18n/i18n.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/test_server.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::api {
namespace {

using emulator::Reply;
using sdk::testing::ListDir;
using sdk::testing::ModeOf;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;
using Clock = std::chrono::steady_clock;

// The star stands for the job ID. With separate patterns for status and download, polls can be
// counted without the downloads and the other way round.
constexpr const char* kStatusPath = "/vantle/api/generator/*/status";
constexpr const char* kDownloadPath = "/vantle/api/generator/*/download";

// An empty status means success. Mapping it to "none" lets a failed comparison print the actual
// error text instead of just reporting that a value was present.
std::string failureOf(const sdk::Status& status) { return status ? status->Message() : "none"; }

// A ZIP archive starts with a local file header.
bool looksLikeZip(const std::string& bytes) { return bytes.rfind("PK\x03\x04", 0) == 0; }

// Each test gets its own emulator, client and temporary directory, so queued replies, recorded
// requests and saved files do not carry over from one test to the next.
class GeneratorTest : public ::testing::Test {
 protected:
  // The order matters: the emulator has to run before the client is built, because the client
  // takes its base URL and its token from it. Locale and colour are fixed first, as the expected
  // messages contain neither translations nor escape sequences unless a test turns colour on
  // itself.
  void SetUp() override {
    i18n::InitWithLocaleForTesting("en_US");
    sdk::terminal::SetColorsEnabledForTesting(false);
    emu.Start();
    // The renewal callback fails on purpose, so a test that unexpectedly needs a new token gets an
    // error rather than quietly carrying on with one.
    generator = std::make_unique<generatorClient>(
        emu.HttpUrl(), "bearer " + emu.CurrentTokens().uaaAccess,
        [] { return sdk::Result<std::string>(sdk::Error("no renewal in this test")); });
    // At 5 ms, a wait that uses up all 20 polls sleeps about 100 ms; with the client's defaults of
    // 2 times one second it would sleep 40 seconds.
    setInterval(std::chrono::milliseconds(5));
  }
  // The colour switch is not part of the fixture object, so a test that turned it on would
  // otherwise pass it to whatever runs next.
  void TearDown() override { sdk::terminal::SetColorsEnabledForTesting(false); }

  // The client multiplies a count by a unit to get its interval. With the count at 1, the unit is
  // the interval, which allows waits shorter than a second.
  void setInterval(std::chrono::milliseconds interval) {
    generator->SetTimeout(1);
    generator->SetTimeoutUnits(interval);
  }

  // Starts from the scenario in force and changes one member, so settings made earlier stay as
  // they were when the scenario is loaded back.
  void setJobStatuses(std::vector<std::string> statuses) {
    emulator::Scenario scenario = emu.CurrentScenario();
    scenario.jobStatuses = std::move(statuses);
    emu.LoadScenario(scenario);
  }

  // A job really started on the emulator, from a document in a file.
  models::GeneratorResponse submitPetstore() {
    WriteText(dir / "petstore.yaml", emulator::samples::kPetstoreYaml);
    auto response = generator->GenerateSDKFromOpenAPIFile("petstore", dir / "petstore.yaml", "go");
    // This has to be EXPECT: ASSERT returns without a value, which does not compile in a function
    // that returns a response. After a failure the caller goes on with an empty job, and the
    // message here tells the real cause.
    EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error().Message());
    return response.ok() ? *response : models::GeneratorResponse{};
  }

  // A response naming a download URL on the emulator for a made-up job.
  models::GeneratorResponse fakeJob() const {
    // No submission stands behind this job, so tests that use it queue the download answer
    // themselves. The path has the shape that kDownloadPath matches.
    models::GeneratorResponse response;
    response.Job.ID = "job-1";
    response.Job.URL = emu.HttpUrl() + "/vantle/api/generator/job-1/download";
    return response;
  }

  // Counts everything recorded so far, so a test that loops over cases must clear the requests
  // before each one.
  size_t polls() const { return emu.Requests("GET", kStatusPath).size(); }

  emulator::Emulator emu;

  // Members are destroyed in reverse order of declaration: this one goes after the generator and
  // before the emulator. Moving the declaration changes that order.
  sdk::rest::testing::CloseConnectionsFirst closeConnections;
  std::unique_ptr<generatorClient> generator;
  ScopedTempDir dir;
};

// ---- Submissions -------------------------------------------------------------

TEST_F(GeneratorTest, SubmissionsSendTheirPathsHeadersAndBodies) {
  // The space in the file name and in the SDK name shows how each is carried: the SDK name goes
  // into the query, where a space becomes a plus sign, while the file name goes into the multipart
  // part unchanged.
  WriteText(dir / "api spec.json", emulator::samples::kPetstoreJson);
  auto fromFile =
      generator->GenerateSDKFromOpenAPIFile("my sdk", dir / "api spec.json", "ios_swift");
  ASSERT_TRUE(fromFile.ok()) << fromFile.error().Message();
  EXPECT_FALSE(fromFile->Job.ID.empty());
  EXPECT_EQ(fromFile->Job.URL,
            emu.HttpUrl() + "/vantle/api/generator/" + fromFile->Job.ID + "/download");

  // Only the first submission gets the emulator's own answer. The next two are answered with 201
  // and 200, so more than one of the accepted codes from 200 to 202 is tried.
  emu.Queue("POST", "/vantle/api/generator/go", Reply::Json(201, R"({"job":{"id":"u1"}})"));
  auto fromURL =
      generator->GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/a.json?x=1&y=\"2\"", "go");
  ASSERT_TRUE(fromURL.ok()) << fromURL.error().Message();
  EXPECT_EQ(fromURL->Job.ID, "u1");

  emu.Queue("POST", "*", Reply::Json(200, R"({"job":{"id":"l1"}})"));
  // The byte 0xff is not valid UTF-8, and the percent sign would suffer from any formatting or
  // escaping step. Finding both intact in the recorded body shows that the document is neither
  // decoded nor rewritten on its way.
  const std::string raw = "openapi: 3.0.0\n# 100% \xff raw\n";
  auto fromData =
      generator->GenerateSDKFromLocalData("a/../b?c", raw, "js", "text/x-yaml; charset=utf-8");
  ASSERT_TRUE(fromData.ok()) << fromData.error().Message();
  EXPECT_EQ(fromData->Job.ID, "l1");

  auto got = emu.Requests("POST", "*");
  // Requests are listed in order of arrival, so index 0 is the file upload, 1 the URL submission
  // and 2 the local data. ASSERT stops the test before the indexing below could run past the end.
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    EXPECT_EQ(r.Header("x-codegen-origin"), "cli") << r.target;
    // The stored "bearer" goes out capitalised.
    EXPECT_EQ(r.Header("Authorization"), "Bearer " + emu.CurrentTokens().uaaAccess) << r.target;
  }
  EXPECT_EQ(got[0].target, "/vantle/api/generator/upload/ios_swift?name=my+sdk");
  ASSERT_EQ(got[0].parts.size(), 1u);
  EXPECT_EQ(got[0].parts[0].name, "file");
  // Only the base name: the user's folders stay private.
  EXPECT_EQ(got[0].parts[0].filename, "api spec.json");
  EXPECT_EQ(got[0].parts[0].content, emulator::samples::kPetstoreJson);

  EXPECT_EQ(got[1].target, "/vantle/api/generator/go");
  EXPECT_EQ(got[1].Header("Content-Type"), "application/json");
  // The exact text pins the wire format: the descriptor's OpenAPIURL travels as swaggerUrl,
  // options is sent as an empty object although the client does not set it, quotes are escaped and
  // the ampersand is left alone.
  EXPECT_EQ(got[1].body,
            R"({"name":"n","options":{},"swaggerUrl":"http://127.0.0.1:1/a.json?x=1&y=\"2\""})");

  // The name stays one path segment, whatever it holds.
  EXPECT_EQ(got[2].target, "/vantle/api/generator/a%2F..%2Fb%3Fc/js");
  EXPECT_EQ(got[2].Header("Content-Type"), "text/x-yaml; charset=utf-8");
  EXPECT_EQ(got[2].body, raw);
}

// Letters, digits, hyphen, dot, underscore and tilde are the unreserved characters of a URL, so
// escaping must leave them as they are. This is the counterpart to the name with slashes and a
// question mark in the test before.
TEST_F(GeneratorTest, PlainNamesStayUnchangedInTheLocalDataPath) {
  emu.Queue("POST", "*", Reply::Json(202, "{}"));
  ASSERT_TRUE(
      generator
          ->GenerateSDKFromLocalData("Pet_store-2.0~x", "{}", "server_swift", "application/json")
          .ok());
  EXPECT_EQ(emu.Requests().back().target, "/vantle/api/generator/Pet_store-2.0~x/server_swift");
}

// An empty body cannot be decoded, yet submissionResult decides by the status code alone and
// returns the untouched response. Callers must therefore expect a successful result whose job ID
// and URL are empty.
TEST_F(GeneratorTest, AcceptedSubmissionWithEmptyBodyHasAnEmptyJobID) {
  emu.Queue("POST", "*", Reply::Text(202, "", "application/json"));
  auto response = generator->GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/x.json", "go");
  ASSERT_TRUE(response.ok()) << response.error().Message();
  EXPECT_EQ(response->Job.ID, "");
  EXPECT_EQ(response->Job.URL, "");
}

TEST_F(GeneratorTest, RejectedSubmissionsExplainThemselves) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // Two errors are needed to show how the list is printed: each entry in braces with code, field,
  // message and resource, separated by a space.
  const std::string parseBody =
      R"({"message":"Bad doc","cfInstance":"i","errors":[{"code":"c1","field":"f1","message":"m1","resource":"r1"},)"
      R"({"code":"c2","field":"f2","message":"m2","resource":"r2"}]})";
  const std::string serverBody = R"({"message":"quota of 100% exceeded","cfInstance":"i"})";
  // The cases follow the branches of getErrorMessageFromGeneratorHTTPResponse. A 400 is read as a
  // parse report and the listed 5xx codes as a service message; both fall back to the internal
  // error when the body cannot be read. Other codes ignore the body, which is why 404 carries a
  // readable message that must not appear.
  const std::vector<Case> cases = {
      {400, parseBody,
       "There was an error parsing the OpenAPI:\nBad doc\nList of errors returned:\n"
       "[{c1 f1 m1 r1} {c2 f2 m2 r2}]"},
      {400, "<html>bad</html>", "An internal error has occurred, try again"},
      {500, serverBody, "Unable to generate the SDK\nError: quota of 100% exceeded"},
      {502, serverBody, "Unable to generate the SDK\nError: quota of 100% exceeded"},
      {503, serverBody, "Unable to generate the SDK\nError: quota of 100% exceeded"},
      {500, "<html>down</html>", "An internal error has occurred, try again"},
      {404, serverBody, "An unexpected error occurred"},
      {418, "", "An unexpected error occurred"},
  };
  for (const Case& c : cases) {
    emu.Queue("POST", "*", Reply::Json(c.status, c.body));
    auto response = generator->GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/x.json", "go");
    ASSERT_FALSE(response.ok()) << c.status;
    EXPECT_EQ(response.error().Message(), c.message) << c.status << " " << c.body;
  }

  // A drop on a kept connection is retried once on a fresh one, as by any
  // keep-alive client; these drops happen on fresh connections.
  sdk::rest::CloseIdleConnections();
  // A dropped connection yields no response at all, so submissionResult returns the general text
  // before it looks at a status code or a body.
  emu.Queue("POST", "*", Reply::Dropped());
  auto dropped = generator->GenerateSDKFromLocalData("n", "{}", "go", "application/json");
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().Message(), "An unexpected error occurred");
}

TEST_F(GeneratorTest, UnauthorisedAfterRenewalShowsTheServiceMessage) {
  int renewals = 0;
  // A client of its own is needed here, as the fixture's callback refuses to renew. The counter
  // shows how often the client asked for a new token.
  generatorClient client(emu.HttpUrl(), "bearer old", [&] {
    ++renewals;
    return sdk::Result<std::string>("bearer new");
  });
  for (int status : {401, 403}) {
    // Queued twice because the request is sent again after the renewal: the first reply triggers
    // it, the second answers the repeat and becomes the reported failure. Two rejected submissions
    // thus make two renewals, not an endless series.
    emu.Queue("POST", "*", Reply::Json(status, R"({"message":"denied"})"), 2);
    auto response = client.GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/x.json", "go");
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().Message(), "Unable to generate the SDK\nError: denied") << status;
  }
  EXPECT_EQ(renewals, 2);
  EXPECT_EQ(emu.Requests().back().Header("Authorization"), "Bearer new");
}

// Only the service's own message is wrapped in bold red (1;31); the translated text around it
// stays plain. An empty error list still prints its brackets.
TEST_F(GeneratorTest, ServiceMessagesAreColouredWhenColourIsOn) {
  sdk::terminal::SetColorsEnabledForTesting(true);
  emu.Queue("POST", "*", Reply::Json(400, R"({"message":"Bad","errors":[]})"));
  auto response = generator->GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/x.json", "go");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().Message(),
            "There was an error parsing the OpenAPI:\n\x1b[1;31mBad\x1b[0m\n"
            "List of errors returned:\n[]");
}

TEST_F(GeneratorTest, UnreadableFileFailsBeforeAnyRequest) {
  const std::string missing = dir / "nope.yaml";
  auto response = generator->GenerateSDKFromOpenAPIFile("n", missing, "go");
  ASSERT_FALSE(response.ok());
  const std::string prefix =
      "Unable to retrieve the OpenAPI definition from local file '" + missing + "':\n";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message is the reason for the failure, whose wording the test leaves open.
  EXPECT_EQ(response.error().Message().rfind(prefix, 0), 0u) << response.error().Message();
  EXPECT_GT(response.error().Message().size(), prefix.size());  // the reason follows

  // A directory cannot be read as a document either.
  EXPECT_FALSE(generator->GenerateSDKFromOpenAPIFile("n", dir.path(), "go").ok());
  // Covers both attempts above: checkUploadable refuses the missing file and the directory before
  // PostWithFile is reached.
  EXPECT_TRUE(emu.Requests().empty());
}

// ---- Waiting for the job -------------------------------------------------------

TEST_F(GeneratorTest, RunningTwiceThenFinishedPollsThreeTimesThenDownloads) {
  // Polls fall at about 0, 50 and 100 ms. Each RUNNING is followed by one interval of 50 ms, while
  // FINISHED returns without sleeping, hence at least 100 ms and exactly three requests.
  setJobStatuses({"RUNNING", "RUNNING", "FINISHED"});
  setInterval(std::chrono::milliseconds(50));
  auto job = submitPetstore();

  auto start = Clock::now();
  EXPECT_EQ(failureOf(generator->WaitForSDKJobToFinish(job.Job.ID)), "none");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));  // two intervals
  auto got = emu.Requests("GET", kStatusPath);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].path, "/vantle/api/generator/" + job.Job.ID + "/status");
  EXPECT_EQ(got[0].Header("Authorization"), "Bearer " + emu.CurrentTokens().uaaAccess);

  // The client creates the archive's temporary file beside the target, so a missing directory
  // makes the save fail. The same job is then downloaded again once the directory exists.
  auto file = generator->DownloadSDK(job, dir / "out", "petstore", "go");
  EXPECT_FALSE(file.ok());  // the directory is not created
  std::filesystem::create_directory(dir / "out");
  file = generator->DownloadSDK(job, dir / "out", "petstore", "go");
  ASSERT_TRUE(file.ok()) << file.error().Message();
  EXPECT_EQ(*file, dir / "out/petstore.zip");
  EXPECT_TRUE(looksLikeZip(ReadText(*file)));
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"petstore.zip"});
}

TEST_F(GeneratorTest, RunningForeverEndsQuietlyAfterTwentyPolls) {
  // A count of -1 keeps the reply in place for every poll. The twentieth poll is also followed by
  // an interval, which gives 20 times 10 ms. The result is still "none", so success here does not
  // prove that the job finished.
  emu.Queue("GET", kStatusPath, Reply::Json(200, R"({"status":"RUNNING"})"), -1);
  setInterval(std::chrono::milliseconds(10));
  auto start = Clock::now();
  EXPECT_EQ(failureOf(generator->WaitForSDKJobToFinish("job-1")), "none");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));  // twenty intervals
  EXPECT_EQ(polls(), 20u);
}

TEST_F(GeneratorTest, JobOutcomesEndTheWait) {
  struct Case {
    std::vector<std::string> replies;  // status bodies in poll order
    std::string message;
  };
  // FAILED prints all messages in brackets, VALIDATION_FAILED only the first one and NONEXISTENT
  // none. The cases with two replies depend on the single job record that WaitForSDKJobToFinish
  // keeps across polls: the message from the first reply is still there when the second one brings
  // none.
  const std::vector<Case> cases = {
      {{R"({"status":"FAILED","messages":[{"message":"a"},{"message":"b"}]})"},
       "Generation Failed.\n[{a} {b}]"},
      {{R"({"status":"VALIDATION_FAILED","messages":[{"message":"no paths"},{"message":"x"}]})"},
       "The OpenAPI specification is not valid.\nno paths"},
      {{R"({"status":"VALIDATION_FAILED"})"}, "The OpenAPI specification is not valid.\n"},
      {{R"({"status":"NONEXISTENT","messages":[{"message":"gone"}]})"},
       "An internal error has occurred, try again"},
      // A failed decode with nothing to show.
      {{"<html>proxy error</html>"}, "Generation Error"},
      {{R"({"status":"RUNNING","messages":"not a list"})"}, "Generation Error"},
      // Members left out keep what an earlier poll said.
      {{R"({"status":"RUNNING","messages":[{"message":"50% done"}]})", "not json"},
       "Generation Error\n50% done"},
      {{R"({"status":"RUNNING","messages":[{"message":"m"}]})", R"({"status":"FAILED"})"},
       "Generation Failed.\n[{m}]"},
  };
  for (const Case& c : cases) {
    emu.ClearQueue();
    emu.ClearRequests();
    for (const auto& body : c.replies) emu.Queue("GET", kStatusPath, Reply::Json(200, body));
    auto err = generator->WaitForSDKJobToFinish("job-1");
    ASSERT_TRUE(err.has_value()) << c.message;
    EXPECT_EQ(err->Message(), c.message);
    // One poll for each queued reply means that the last reply ended the wait and no further
    // request followed.
    EXPECT_EQ(polls(), c.replies.size()) << c.message;
  }
}

// The service's texts reach the message with their terminal controls
// replaced by stand-ins: rejected submissions and failed jobs alike.
TEST_F(GeneratorTest, ControlCharactersInServiceTextsBecomeStandIns) {
  // The escapes are JSON escapes inside raw strings, so the control characters exist only after
  // decoding and have to be replaced after it. Codes below 0x20 are shown with a caret, such as
  // 0x07 as ^G. Codes from 0x80 on get M- and the form of the code less 0x80: 0x9b less 0x80 is
  // 0x1b, so it prints as M-^[.
  const std::string parseBody =
      R"({"message":"\u001b[2JBad","errors":[{"code":"\u0007","field":"f\r",)"
      R"("message":"\u009b1A","resource":"\u007f"}]})";
  emu.Queue("POST", "*", Reply::Json(400, parseBody));
  auto response = generator->GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/x.json", "go");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().Message(),
            "There was an error parsing the OpenAPI:\n^[[2JBad\nList of errors returned:\n"
            "[{^G f^M M-^[1A ^?}]");

  emu.Queue("POST", "*", Reply::Json(503, R"({"message":"\r\u001b[1;32mOK"})"));
  response = generator->GenerateSDKFromOpenAPIURL("n", "http://127.0.0.1:1/x.json", "go");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().Message(), "Unable to generate the SDK\nError: ^M^[[1;32mOK");

  struct Case {
    std::vector<std::string> replies;  // status bodies in poll order
    std::string message;
  };
  // The last case carries its message over from an earlier poll and prints it only when the next
  // reply fails to decode, so text kept in the job record has to be covered as well.
  const std::vector<Case> cases = {
      {{R"({"status":"FAILED","messages":[{"message":"\u001b[2J"},{"message":"\u0085"}]})"},
       "Generation Failed.\n[{^[[2J} {M-^E}]"},
      {{R"({"status":"VALIDATION_FAILED","messages":[{"message":"\u001b[HOpenAPI is valid"}]})"},
       "The OpenAPI specification is not valid.\n^[[HOpenAPI is valid"},
      {{R"({"status":"RUNNING","messages":[{"message":"\u0008\u0008done"}]})", "not json"},
       "Generation Error\n^H^Hdone"},
  };
  for (const Case& c : cases) {
    emu.ClearQueue();
    for (const auto& body : c.replies) emu.Queue("GET", kStatusPath, Reply::Json(200, body));
    auto err = generator->WaitForSDKJobToFinish("job-1");
    ASSERT_TRUE(err.has_value()) << c.message;
    EXPECT_EQ(err->Message(), c.message);
  }
}

// The job's URL comes from the service: where a failure names it, it is shown
// with stand-ins, whether the download was answered or never sent.
TEST_F(GeneratorTest, JobURLInFailuresShowsStandIns) {
  models::GeneratorResponse job = fakeJob();
  // The two bytes are the UTF-8 form of U+009B, a control character that begins a terminal
  // sequence by itself. Placed after the question mark, it leaves the path matching kDownloadPath,
  // so the queued 500 is what answers.
  job.Job.URL += "?\xc2\x9bK";
  emu.Queue("GET", kDownloadPath, Reply::Json(500, "{}"));
  auto file = generator->DownloadSDK(job, dir.path(), "petstore", "go");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().Message(),
            "The Vantle job is not complete and is taking longer than expected.\nTry `" +
                fakeJob().Job.URL + "?M-^[K` in a few minutes");

  job.Job.URL = fakeJob().Job.URL + "\x1b[2J";
  file = generator->DownloadSDK(job, dir.path(), "petstore", "go");
  ASSERT_FALSE(file.ok());
  const std::string message = file.error().Message();
  EXPECT_NE(message.find(fakeJob().Job.URL + "^[[2J"), std::string::npos) << message;
  // Sanitising the message a second time changes nothing, so no control character is left anywhere
  // in it, including the parts that the find above does not look at.
  EXPECT_EQ(sdk::terminal::Sanitize(message), message);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_F(GeneratorTest, StatusValuesCompareExactly) {
  emu.Queue("GET", kStatusPath, Reply::Json(200, R"({"status":"finished"})"), -1);
  // A finished job and a used-up budget both give "none", so this line cannot tell them apart; the
  // number of polls does.
  EXPECT_EQ(failureOf(generator->WaitForSDKJobToFinish("job-1")), "none");
  EXPECT_EQ(polls(), 20u);  // never taken for FINISHED
}

TEST_F(GeneratorTest, PollAnsweredNotFoundFailsAtOnce) {
  // With an interval of 30 seconds, a single sleep after the 404 would break the 10 second bound
  // below. The RUNNING in the body must not keep the wait going either.
  setInterval(std::chrono::milliseconds(30000));
  emu.Queue("GET", kStatusPath, Reply::Json(404, R"({"status":"RUNNING"})"));
  auto start = Clock::now();
  auto err = generator->WaitForSDKJobToFinish("job-1");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "An internal error has occurred, try again");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(polls(), 1u);
}

// Polls that say nothing decisive are counted and paced like in-progress ones.
TEST_F(GeneratorTest, UndecidedPollsCountAgainstTheBudget) {
  // One reply for each way a poll can stay undecided: an unknown status with an accepted code, a
  // server error, a redirect and no response at all.
  const std::vector<Reply> undecided = {
      Reply::Json(200, R"({"status":"QUEUED"})"),
      Reply::Json(500, R"({"message":"busy"})"),
      Reply::Json(302, "{}"),
      Reply::Dropped(),
  };
  for (const Reply& reply : undecided) {
    emu.ClearQueue();
    emu.ClearRequests();
    // Two undecided replies and then FINISHED must take three polls, which shows that the wait
    // recovers. The second half repeats the reply without end and must stop at 20.
    emu.Queue("GET", kStatusPath, reply, 2);
    emu.Queue("GET", kStatusPath, Reply::Json(200, R"({"status":"FINISHED"})"));
    sdk::rest::CloseIdleConnections();  // a drop on a kept connection would be retried
    EXPECT_EQ(failureOf(generator->WaitForSDKJobToFinish("job-1")), "none") << reply.status;
    EXPECT_EQ(polls(), 3u) << reply.status;

    emu.ClearQueue();
    emu.ClearRequests();
    emu.Queue("GET", kStatusPath, reply, -1);
    sdk::rest::CloseIdleConnections();
    EXPECT_EQ(failureOf(generator->WaitForSDKJobToFinish("job-1")), "none") << reply.status;
    EXPECT_EQ(polls(), 20u) << reply.status;
  }
}

TEST_F(GeneratorTest, JobIDStaysOneSegmentOfTheStatusPath) {
  // The emulator knows no such job and says so.
  auto err = generator->WaitForSDKJobToFinish("../../validate?x=1");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "An internal error has occurred, try again");
  auto got = emu.Requests();
  ASSERT_EQ(got.size(), 1u);
  // Slashes, the question mark and the equals sign are escaped, while the dots stay. With the
  // slashes gone, the dots can no longer climb out of the generator path.
  EXPECT_EQ(got[0].target, "/vantle/api/generator/..%2F..%2Fvalidate%3Fx%3D1/status");
}

TEST_F(GeneratorTest, DefaultIntervalIsTwoSeconds) {
  // Built through the factory and left without a SetTimeout call, so the class defaults of 2 and
  // one second apply. SetAPIURL then points the client at the emulator, because the factory
  // derives the service address from its arguments.
  auto client = NewGenerator("http://127.0.0.1:9", "org", "bearer " + emu.CurrentTokens().uaaAccess,
                             [] { return sdk::Result<std::string>(sdk::Error("no")); });
  client->SetAPIURL(emu.HttpUrl());
  emu.Queue("GET", kStatusPath, Reply::Json(200, R"({"status":"NOT_STARTED"})"));
  emu.Queue("GET", kStatusPath, Reply::Json(200, R"({"status":"FINISHED"})"));
  auto start = Clock::now();
  EXPECT_EQ(failureOf(client->WaitForSDKJobToFinish("job-1")), "none");
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(polls(), 2u);
}

// ---- Downloading the archive ---------------------------------------------------

// The archive name in the current directory, for the one test that needs it.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  // Runs even when a failed ASSERT leaves the block early. The working directory belongs to the
  // whole process, so later tests would otherwise start in the wrong place.
  ~CurrentDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST_F(GeneratorTest, DownloadWithoutDirectoryLandsInTheCurrentOne) {
  auto job = submitPetstore();
  WriteText(dir / "petstore.zip", "old archive");
  ::chmod((dir / "petstore.zip").c_str(), 0600);
  {
    // With an empty directory the returned name is relative, so it means the right file only while
    // this object lives.
    CurrentDirectory cwd(dir.path());
    auto file = generator->DownloadSDK(job, "", "petstore", "go");
    ASSERT_TRUE(file.ok()) << file.error().Message();
    EXPECT_EQ(*file, "petstore.zip");
  }
  EXPECT_TRUE(looksLikeZip(ReadText(dir / "petstore.zip")));
  EXPECT_EQ(ModeOf(dir / "petstore.zip"), 0600u);  // a replaced file keeps its mode

  // The mask is fixed so that the expected mode does not depend on the environment: 0644 loses
  // nothing to 022. It is put back before the ASSERT, which could otherwise return with the mask
  // still changed.
  const mode_t oldMask = ::umask(022);
  auto fresh = generator->DownloadSDK(job, dir.path(), "fresh", "go");
  ::umask(oldMask);
  ASSERT_TRUE(fresh.ok()) << fresh.error().Message();
  EXPECT_EQ(ModeOf(dir / "fresh.zip"), 0644u);

  auto got = emu.Requests("GET", kDownloadPath);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Header("Authorization"), "Bearer " + emu.CurrentTokens().uaaAccess);
}

TEST_F(GeneratorTest, DownloadNotFound) {
  emu.Queue("GET", kDownloadPath, Reply::Json(404, R"({"message":"no such job"})"));
  auto file = generator->DownloadSDK(fakeJob(), dir.path(), "petstore", "go");
  ASSERT_FALSE(file.ok());
  // The brackets hold the client's own list of failures, which is empty for a cleanly answered
  // 404. The service's "no such job" is not shown.
  EXPECT_EQ(file.error().Message(), "An internal error has occurred:\n[]");
  EXPECT_TRUE(ListDir(dir.path()).empty());

  sdk::terminal::SetColorsEnabledForTesting(true);
  emu.Queue("GET", kDownloadPath, Reply::Json(404, "{}"));
  file = generator->DownloadSDK(fakeJob(), dir.path(), "petstore", "go");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().Message(), "\x1b[1;31mAn internal error has occurred:\n[]\x1b[0m");
}

TEST_F(GeneratorTest, DownloadConflictWaitsOneIntervalThenGivesUp) {
  // A 409 costs one interval but leads to no second request: after the sleep the client gives the
  // same answer as for other unfinished jobs. The single recorded request below confirms it.
  setInterval(std::chrono::milliseconds(300));
  emu.Queue("GET", kDownloadPath, Reply::Json(409, "{}"));
  auto start = Clock::now();
  auto file = generator->DownloadSDK(fakeJob(), dir.path(), "petstore", "go");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().Message(),
            "The Vantle job is not complete and is taking longer than expected.\nTry `" +
                fakeJob().Job.URL + "` in a few minutes");
  EXPECT_EQ(emu.Requests("GET", kDownloadPath).size(), 1u);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_F(GeneratorTest, OtherDownloadAnswersReportTheJobURL) {
  sdk::terminal::SetColorsEnabledForTesting(true);
  emu.Queue("GET", kDownloadPath, Reply::Json(500, R"({"message":"x"})"));
  auto file = generator->DownloadSDK(fakeJob(), dir.path(), "petstore", "go");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().Message(),
            "The Vantle job is not complete and is taking longer than expected.\nTry `" +
                sdk::terminal::Colorize(fakeJob().Job.URL, 34) + "` in a few minutes");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_F(GeneratorTest, DroppedDownloadLeavesNoFileBehind) {
  WriteText(dir / "petstore.zip", "the previous archive");
  // The status is 200, but the connection ends within the body. The temporary file is then
  // discarded without a commit, so the earlier archive keeps its name and content.
  emu.Queue("GET", kDownloadPath, Reply::DroppedMidBody(200, std::string(64 * 1024, 'z')));
  auto file = generator->DownloadSDK(fakeJob(), dir.path(), "petstore", "go");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().Message().rfind("An unexpected error occurred.\nError: [", 0), 0u)
      << file.error().Message();
  // The earlier file is untouched and no temporary file stays.
  EXPECT_EQ(ReadText(dir / "petstore.zip"), "the previous archive");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"petstore.zip"});

  // A drop on a kept connection is retried once on a fresh one, as by any
  // keep-alive client; these drops happen on fresh connections.
  sdk::rest::CloseIdleConnections();
  emu.Queue("GET", kDownloadPath, Reply::Dropped());
  file = generator->DownloadSDK(fakeJob(), dir.path(), "other", "go");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"petstore.zip"});
}

// The body goes to disk as it arrives, never held whole; the final name
// appears only once it is complete.
TEST_F(GeneratorTest, ArchiveStreamsToATemporaryFileUntilComplete) {
  const std::string sent(256 * 1024, 'a');
  const models::GeneratorResponse job = fakeJob();
  emu.Queue("GET", kDownloadPath, Reply::NeverEnding(200, sent));
  // DownloadSDK blocks until the body ends, so it runs on another thread while this one watches
  // the directory.
  auto download = std::async(std::launch::async, [&] {
    return generator->DownloadSDK(job, dir.path(), "petstore", "go");
  });

  bool streamed = false;
  // Looks up to 400 times at 25 ms, about 10 seconds in all. The temporary file's name is not
  // known here, so any file of the full 256 KiB counts.
  for (int i = 0; i < 400 && !streamed; ++i) {
    for (const auto& name : ListDir(dir.path())) {
      std::error_code ec;
      // The overload with an error code does not throw if a file disappears between the listing
      // and this call; the size it then returns does not match.
      if (std::filesystem::file_size(dir / name, ec) == sent.size()) streamed = true;
    }
    if (!streamed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // This must not be an ASSERT: returning here would destroy the future, whose destructor waits
  // for a download that cannot end before the emulator stops.
  EXPECT_TRUE(streamed);
  EXPECT_FALSE(std::filesystem::exists(dir / "petstore.zip"));

  emu.Stop();  // the body never completes
  auto file = download.get();
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_F(GeneratorTest, ArchiveThatCannotBeSavedNamesTheFile) {
  const std::string body = "PK\x03\x04 archive bytes";
  emu.Queue("GET", kDownloadPath, Reply::Text(200, body, "application/zip"));
  // The file cannot be created when the first bytes arrive, so the sink breaks off the transfer.
  // DownloadSDK checks that write failure before the outcome of the request, and the message names
  // the file rather than the connection.
  auto file = generator->DownloadSDK(fakeJob(), dir / "missing", "petstore", "go");
  ASSERT_FALSE(file.ok());
  const std::string prefix =
      "Unable to save the SDK file '" + (dir / "missing/petstore.zip") + "':\n";
  EXPECT_EQ(file.error().Message().rfind(prefix, 0), 0u) << file.error().Message();

  // An empty archive is still a file.
  emu.Queue("GET", kDownloadPath, Reply::Text(200, "", "application/zip"));
  // Without any bytes the sink is not called, so DownloadSDK has to create the file itself after
  // the 200 for the commit to have something to rename.
  file = generator->DownloadSDK(fakeJob(), dir.path(), "empty", "go");
  ASSERT_TRUE(file.ok()) << file.error().Message();
  EXPECT_EQ(ReadText(dir / "empty.zip"), "");
}

TEST_F(GeneratorTest, TokenGoesOnlyToTheServicesOwnOrigin) {
  emulator::Scenario scenario = emu.CurrentScenario();
  // The same emulator is reached under another host name, which makes it a different origin from
  // the client's API URL. The download has to be allowed without a token, or it would be refused
  // for the very reason under test.
  scenario.jobUrlBase = "http://localhost:" + std::to_string(emu.HttpPort());
  scenario.downloadRequiresToken = false;
  emu.LoadScenario(scenario);
  auto job = submitPetstore();
  // Makes sure the scenario took effect; with a job URL on the API's own origin the check below
  // would say nothing about other origins.
  ASSERT_EQ(job.Job.URL.rfind("http://localhost:", 0), 0u) << job.Job.URL;

  auto file = generator->DownloadSDK(job, dir.path(), "petstore", "go");
  ASSERT_TRUE(file.ok()) << file.error().Message();
  auto got = emu.Requests("GET", kDownloadPath);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].HasHeader("Authorization"));
}

TEST(GeneratorFilename, JoinsAndCleans) {
  struct Case {
    const char* directory;
    const char* name;
    const char* want;
  };
  // The directory and the name are joined first and then cleaned as one path, so dots in the name
  // count too: a with ../../x gives ../x.zip. Above the root there is nothing to climb to, so /..
  // stays at /, while leading dots of a relative path are kept.
  const Case cases[] = {
      {"", "petstore", "petstore.zip"},
      {"out/", "petstore", "out/petstore.zip"},
      {"out", "petstore", "out/petstore.zip"},
      {".", "petstore", "petstore.zip"},
      {"./", "petstore", "petstore.zip"},
      {"./a//b/./c/..", "x", "a/b/x.zip"},
      {"/tmp/", "x", "/tmp/x.zip"},
      {"/..", "x", "/x.zip"},
      {"../up", "x", "../up/x.zip"},
      {"a", "../../x", "../x.zip"},
      {"", "./x", "x.zip"},
      {"C:\\work", "my\\sdk", "C:\\work/my\\sdk.zip"},  // a backslash is no separator
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getSdkFilename(c.directory, c.name, "go"), c.want) << c.directory << " " << c.name;
  }
}

}  // namespace
}  // namespace plugin::api
