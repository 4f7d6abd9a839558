// The local service emulator, driven with a plain HTTP client: the peers
// speak the protocol the plug-in expects, and the script and the records do
// what tests rely on.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/samples.h"
#include "emulator/zip_writer.h"

namespace {

using emulator::Emulator;
using emulator::Reply;
using nlohmann::json;

// Drives the emulator from the outside with real HTTP and TLS clients, then compares what came
// back with the emulator's own accessors for tokens, requests and addresses. Fixture tests share
// one scenario, loaded before the listeners start; tests that need a latency or a second address
// mostly build an emulator of their own. Replies queued by a test answer ahead of the built-in
// services until they are used up. The helpers unpack archives, token claims and bare connections,
// which a client library would hide. The last group, compiled only when the program's path is
// defined, runs the emulator as a child process.
const char* const kSpaceGuid = "11111111-2222-4333-8444-555555555555";
const char* const kPetstoreGuid = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Builds a fresh value on each call, so a test can change one field and load the result without
// touching what other tests see. Space "dev" holds a started app with a document and a stopped one
// without.
emulator::Scenario testScenario() {
  emulator::Scenario s;
  emulator::Space dev;
  dev.guid = kSpaceGuid;
  dev.name = "dev";
  emulator::App petstore = emulator::samples::PetstoreApp("petstore");
  petstore.guid = kPetstoreGuid;
  petstore.buildpack = "nodejs_buildpack";
  emulator::App weather;
  weather.name = "weather";
  weather.state = "STOPPED";
  weather.detectedBuildpack = "java";
  // OPENAPI_SPEC is a JSON number here, not a path. The app listing must hand back 42 as a number,
  // and no document route may come of it: /apps/weather42 answers 404.
  weather.extraEnvironmentJson = R"({"OPENAPI_SPEC": 42, "LOG_LEVEL": "debug"})";
  dev.apps = {petstore, weather};
  emulator::Space other;
  other.name = "other";
  // Keeps this space out of the user's listing, which is why the listing test counts one space
  // although two are loaded.
  other.member = false;
  s.spaces = {dev, other};
  // Served to clients without a token. The same path also feeds the validator and the generator by
  // URL, and is the plain target of the latency and connection tests.
  s.documents["/specs/petstore.yaml"] = {emulator::samples::kPetstoreYaml, "application/x-yaml",
                                         200};
  return s;
}

// GoogleTest builds a new fixture for each test, so tokens, queued replies and recorded requests
// start afresh and no test depends on another's leftovers.
class EmulatorTest : public ::testing::Test {
 protected:
  // The options must be given at construction. The default serves the plain tests; the
  // parameterised fixture below hands a latency through here.
  explicit EmulatorTest(emulator::Options options = {}) : emu_(std::move(options)) {}

  // The scenario goes in before the listeners open, so the first request already finds its data. A
  // test may load another scenario later, while the emulator is running.
  void SetUp() override {
    emu_.LoadScenario(testScenario());
    emu_.Start();
  }

  // Reads the current token at the time of the call. Headers kept in a variable go stale once a
  // token endpoint renews the pair, while a new call to auth() carries the new token.
  httplib::Headers auth() const {
    return {{"Authorization", "bearer " + emu_.CurrentTokens().uaaAccess}};
  }

  // Returns a new client each time, so client().Get(...) works on a connection of its own, and
  // tests can call this from several threads without sharing a client.
  httplib::Client client() const {
    httplib::Client c(emu_.HttpUrl());
    // Only a guard against a hang: building a big archive under the
    // sanitizers on a busy machine can take ten seconds.
    c.set_read_timeout(60, 0);
    return c;
  }

  // Needs a result that holds a response, since r->body is read unchecked. A body that is not JSON
  // makes json::parse throw, which fails the test.
  static json body(const httplib::Result& r) { return json::parse(r->body); }

  // Posts the document as a multipart file and returns the job id, which goes into the status and
  // download paths. The SDK name is fixed to "petstore", so archives from here have "petstore/" as
  // their top folder. Returns an empty string when no response came.
  std::string submitUpload(const std::string& platform, const std::string& document) {
    httplib::MultipartFormDataItems items = {
        {"file", document, "petstore.json", "application/octet-stream"}};
    auto r = client().Post(("/vantle/api/generator/upload/" + platform + "?name=petstore").c_str(),
                           auth(), items);
    // EXPECT, not ASSERT: GoogleTest's ASSERT macros return without a value and do not compile in
    // a function that returns a string. The explicit return below takes their place.
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 202) << r->body;
    return body(r)["job"]["id"].get<std::string>();
  }

  Emulator emu_;
};

// What a streamed archive holds, entry by entry; every entry is read to its
// end, so a wrong size or checksum shows as a read failure.
struct ZipItem {
  std::string name;
  // True for the deflate method alone; a stored entry, or one with another method, gives false.
  bool deflated = false;
  // The uncompressed bytes, as long as the archive's directory says they are.
  std::string content;
};

// Reports trouble through `failure`, which is written only when something is wrong, so the caller
// must pass it in empty. An archive that does not open gives no items. An entry that does not read
// back is still added, and the loop goes on, so the text names the last such entry.
std::vector<ZipItem> readZip(const std::string& bytes, std::string& failure) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from `bytes`, which must
  // therefore stay alive and unchanged until zip_close.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes opening fail when the archive's headers contradict each other, so such an
  // archive also ends up as "not a zip archive".
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    // libzip takes over the source only when opening succeeds. Here it is still ours to free; on
    // the normal path zip_close releases it, and freeing it there too would be a double free.
    zip_source_free(src);
    failure = "not a zip archive";
    return {};
  }
  std::vector<ZipItem> items;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    // The content is sized up front so that zip_fread can write directly into it. For a folder
    // entry the size is 0 and the string stays empty.
    ZipItem item{st.name, st.comp_method == ZIP_CM_DEFLATE, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(archive, index, 0);
    // A failed open becomes -1, which can't equal an entry size, so the check below catches it
    // without touching the null handle.
    zip_int64_t got = f ? zip_fread(f, item.content.data(), st.size) : -1;
    char extra;
    // The extra one-byte read takes libzip to the end of the entry, where it compares the
    // checksum. For a 5-byte entry, `got` must be 5 and this read must return 0; 1 would mean more
    // data than stated, and -1 an error such as a wrong checksum.
    if (got != static_cast<zip_int64_t>(st.size) || (f && zip_fread(f, &extra, 1) != 0)) {
      failure = "entry " + item.name + " does not read back whole";
    }
    if (f) zip_fclose(f);
    items.push_back(std::move(item));
  }
  zip_close(archive);
  return items;
}

// Lists names in archive order, so a test can compare the layout with one vector. An archive that
// does not open becomes a single marker name, which makes the failed comparison readable. Other
// read failures are not reported here; a test that cares calls readZip itself.
std::vector<std::string> zipEntryNames(const std::string& bytes,
                                       std::string* firstSource = nullptr) {
  std::string failure;
  std::vector<ZipItem> items = readZip(bytes, failure);
  if (failure == "not a zip archive") return {"<not a zip archive>"};
  std::vector<std::string> names;
  for (const ZipItem& item : items) names.push_back(item.name);
  // Generated archives begin with folder, README and manifest, so index 3 is the first operation:
  // petstore/, README.md, go.mod, then listPets.go. With three entries or fewer the caller's
  // string is left as it was.
  if (firstSource != nullptr && items.size() > 3) *firstSource = items[3].content;
  return names;
}

// Stricter than its name: each byte must be printable ASCII or a newline, so one tab or carriage
// return gives false. Empty content gives false too.
bool mostlyText(const std::string& content) {
  std::size_t printable = 0;
  for (unsigned char c : content) printable += (c >= 0x20 && c < 0x7f) || c == '\n';
  return !content.empty() && printable == content.size();
}

// Returns the JSON text of a token's middle segment without checking the signature. A segment that
// does not decode gives an empty string, on which the caller's json::parse throws.
std::string claimsOf(const std::string& token) {
  std::size_t a = token.find('.'), b = token.find('.', a + 1);
  // Cuts between the two dots. In "aa.bbbb.cc" the dots are at 2 and 7, so this takes 7 - 2 - 1 =
  // 4 characters from position 3. Tokens drop the "=" padding, and the loop below puts it back
  // because EVP_DecodeBlock wants a multiple of four.
  std::string segment = token.substr(a + 1, b - a - 1);
  while (segment.size() % 4 != 0) segment += '=';
  std::string out(segment.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(segment.data()),
                          static_cast<int>(segment.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes. Six characters padded to eight give 6
  // bytes, of which only 4 are real; the loop below strips the two trailing zeros, which the JSON
  // parser would reject.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// Validator ------------------------------------------------------------------

TEST_F(EmulatorTest, ValidatorJudgesTheDocumentInEveryForm) {
  // One way of sending a document and the answer expected for it. The functions capture the test's
  // locals by reference, so they may only run inside this test.
  struct Case {
    const char* what;
    std::function<httplib::Result(httplib::Client&)> send;
    int status;
    const char* verdict;  // "" for a 400 parse error
  };
  // Taken once, since nothing in this test renews the tokens. The functions in the table refer to
  // it, so it must be declared before them and outlive them.
  const auto h = auth();
  std::vector<Case> cases = {
      {"upload JSON",
       [&](httplib::Client& c) {
         return c.Post("/vantle/api/validate/upload", h,
                       httplib::MultipartFormDataItems{{"file", emulator::samples::kPetstoreJson,
                                                        "api.json", "application/octet-stream"}});
       },
       200, "PASS"},
      {"raw YAML",
       [&](httplib::Client& c) {
         return c.Post("/vantle/api/validate/raw", h, emulator::samples::kPetstoreYaml,
                       "text/x-yaml; charset=utf-8");
       },
       200, "PASS"},
      {"raw Swagger 2",
       [&](httplib::Client& c) {
         return c.Post("/vantle/api/validate/raw", h, emulator::samples::kSwagger2Json,
                       "application/json");
       },
       200, "PASS"},
      {"upload without info and paths",
       [&](httplib::Client& c) {
         return c.Post(
             "/vantle/api/validate/upload", h,
             httplib::MultipartFormDataItems{{"file", emulator::samples::kMissingInfoAndPaths,
                                              "bad.json", "application/octet-stream"}});
       },
       200, "FAIL"},
      {"raw unparseable",
       [&](httplib::Client& c) {
         return c.Post("/vantle/api/validate/raw", h, emulator::samples::kUnparseable,
                       "text/x-yaml");
       },
       400, ""},
      {"URL of an app route over TLS",
       [&](httplib::Client& c) {
         // The address travels inside another URL's query, so it has to be percent-encoded. To
         // judge this one, the emulator must fetch the document from its own TLS listener.
         return c.Post(("/vantle/api/validate?url=" +
                        httplib::detail::encode_query_param(emu_.AppDocumentUrl("petstore")))
                           .c_str(),
                       h, "", "application/json");
       },
       200, "PASS"},
      {"URL on the document server",
       [&](httplib::Client& c) {
         return c.Post(("/vantle/api/validate?url=" + httplib::detail::encode_query_param(
                                                          emu_.HttpUrl() + "/specs/petstore.yaml"))
                           .c_str(),
                       h, "", "application/json");
       },
       200, "PASS"},
      {"URL off this machine is refused",
       [&](httplib::Client& c) {
         return c.Post("/vantle/api/validate?url=http%3A%2F%2Fexample.com%2Fapi.json", h, "",
                       "application/json");
       },
       400, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    auto c = client();
    auto r = tc.send(c);
    // A failed ASSERT ends the whole test, not just this case, so later cases do not run; the
    // trace above tells which case it was.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, tc.status) << r->body;
    json j = body(r);
    // Two shapes of reply. A document that can be read gets 200 and a verdict, even when the
    // verdict is FAIL; one that can't be parsed or fetched gets 400 and an error object without a
    // verdict.
    if (*tc.verdict != '\0') {
      EXPECT_EQ(j["status"], tc.verdict);
      EXPECT_TRUE(j["details"]["errors"].is_array());
      EXPECT_TRUE(j["details"]["warnings"].is_array());
    } else {
      EXPECT_TRUE(j["message"].is_string());
      EXPECT_TRUE(j.contains("cfInstance"));
      // ASSERT here because the loop below indexes the first error.
      ASSERT_EQ(j["errors"].size(), 1u);
      for (const char* key : {"code", "field", "message", "resource"}) {
        EXPECT_TRUE(j["errors"][0][key].is_string()) << key;
      }
    }
  }
}

// The document has three faults: info has no version, the path "pets" lacks its leading slash, and
// its get operation has no responses. Each must show up as one pair of location and broken rule.
TEST_F(EmulatorTest, ValidatorNamesWhatIsMissing) {
  auto r =
      client().Post("/vantle/api/validate/raw", auth(),
                    R"({"swagger": "2.0", "info": {"title": "t"}, "paths": {"pets": {"get": {}}}})",
                    "application/json");
  ASSERT_TRUE(r);
  json j = body(r);
  EXPECT_EQ(j["status"], "FAIL");
  // A set makes the comparison independent of the order in which the validator reports. It also
  // merges repeats, so a fault reported twice would still pass.
  std::set<std::pair<std::string, std::string>> errors;
  for (const json& e : j["details"]["errors"]) {
    errors.insert({e["path"].get<std::string>(), e["keyword"].get<std::string>()});
  }
  std::set<std::pair<std::string, std::string>> expected = {
      {"/info/version", "required"},
      {"/paths/pets", "pattern"},
      {"/paths/pets/get/responses", "required"}};
  EXPECT_EQ(errors, expected);
}

// Generator ------------------------------------------------------------------

TEST_F(EmulatorTest, GeneratorJobProgressesAndHandsOutTheArchive) {
  auto scenario = testScenario();
  // Each status request moves the job one step along this list, and the last entry then repeats.
  // Four polls therefore give NOT_STARTED, RUNNING, FINISHED, FINISHED.
  scenario.jobStatuses = {"NOT_STARTED", "RUNNING", "FINISHED"};
  emu_.LoadScenario(scenario);
  std::string id = submitUpload("go", emulator::samples::kPetstoreJson);
  ASSERT_FALSE(id.empty());

  auto download = [&] {
    return client().Get(("/vantle/api/generator/" + id + "/download").c_str(), auth());
  };
  // Too early: the job has not finished. This request does not move the job along either, since
  // the first poll below still reports NOT_STARTED.
  EXPECT_EQ(download()->status, 409);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto r = client().Get(("/vantle/api/generator/" + id + "/status").c_str(), auth());
    ASSERT_TRUE(r);
    seen.push_back(body(r)["status"]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"NOT_STARTED", "RUNNING", "FINISHED", "FINISHED"}));

  auto r = download();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
  // Receives the fourth entry, listPets.go, which must hold the method and path taken from the
  // document rather than fixed text.
  std::string source;
  EXPECT_EQ(zipEntryNames(r->body, &source),
            (std::vector<std::string>{"petstore/", "petstore/README.md", "petstore/go.mod",
                                      "petstore/listPets.go", "petstore/createPet.go",
                                      "petstore/showPetById.go"}));
  EXPECT_NE(source.find("\"GET\", \"/pets\""), std::string::npos) << source;

  // An unknown job is reported in the status field of a JSON body, so a client has to read the
  // body to notice it.
  auto unknown = client().Get("/vantle/api/generator/no-such-job/status", auth());
  EXPECT_EQ(body(unknown)["status"], "NONEXISTENT");
}

// Downloads directly after submitting, without polling: with the fixture's scenario a job is ready
// at once. The expected path shows each platform's own folder layout and spelling, such as
// ListPets.java against listPets.go.
TEST_F(EmulatorTest, GeneratorLaysOutEachPlatform) {
  const std::vector<std::pair<std::string, std::string>> platforms = {
      {"ios_swift", "petstore/Sources/petstore/listPets.swift"},
      {"server_swift", "petstore/Sources/petstore/listPets.swift"},
      {"android", "petstore/src/main/java/io/vantle/sdk/ListPets.java"},
      {"go", "petstore/listPets.go"},
      {"js", "petstore/src/listPets.js"}};
  for (const auto& [platform, expected] : platforms) {
    SCOPED_TRACE(platform);
    std::string id = submitUpload(platform, emulator::samples::kPetstoreYaml);
    auto r = client().Get(("/vantle/api/generator/" + id + "/download").c_str(), auth());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    auto names = zipEntryNames(r->body);
    EXPECT_EQ(names.size(), 6u);  // folder, README, manifest, three operations
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end());
  }
  auto bad =
      client().Post("/vantle/api/generator/upload/cobol?name=x", auth(),
                    httplib::MultipartFormDataItems{{"file", emulator::samples::kPetstoreJson,
                                                     "a.json", "application/octet-stream"}});
  // An unknown platform is refused on submission, so no job comes of it.
  EXPECT_EQ(bad->status, 400);
}

TEST_F(EmulatorTest, GeneratorAcceptsUrlAndRawFormsAndFailsInvalidDocuments) {
  // In this form the SDK name and the document's address travel in the JSON body instead of the
  // query. The name turns up again as the archive's top folder.
  json descriptor = {{"name", "fromUrl"},
                     {"options", json::object()},
                     {"swaggerUrl", emu_.HttpUrl() + "/specs/petstore.yaml"}};
  auto byUrl =
      client().Post("/vantle/api/generator/js", auth(), descriptor.dump(), "application/json");
  ASSERT_TRUE(byUrl);
  ASSERT_EQ(byUrl->status, 202) << byUrl->body;
  std::string url = body(byUrl)["job"]["url"];
  // rfind with position 0 only tests the start of the string, so a result of 0 means "begins
  // with". The other prefix checks in these tests use the same idiom.
  EXPECT_EQ(url.rfind(emu_.HttpUrl() + "/", 0), 0u) << url;
  // The job gives a full address, but the client already holds scheme, host and port, so that part
  // is cut off and only the path is requested.
  auto zip = client().Get(url.substr(emu_.HttpUrl().size()).c_str(), auth());
  EXPECT_EQ(zipEntryNames(zip->body)[0], "fromUrl/");

  // The SDK name travels as a path segment: an encoded "/" stays in the name.
  auto raw = client().Post("/vantle/api/generator/my%2Fsdk/android", auth(),
                           emulator::samples::kPetstoreJson, "application/json");
  ASSERT_EQ(raw->status, 202) << raw->body;
  std::string rawId = body(raw)["job"]["id"];
  auto rawZip = client().Get(("/vantle/api/generator/" + rawId + "/download").c_str(), auth());
  // The name arrives as "my/sdk" and loses its slash in the archive, which keeps a single top
  // folder instead of "my/" with "sdk/" in it.
  EXPECT_EQ(zipEntryNames(rawZip->body)[0], "mysdk/");

  auto invalid = client().Post("/vantle/api/generator/broken/go", auth(),
                               emulator::samples::kMissingInfoAndPaths, "application/json");
  // An invalid document is still accepted with 202. The failure shows only when the job's status
  // is polled, so a client that looks at the submission alone would miss it.
  ASSERT_EQ(invalid->status, 202);
  std::string invalidId = body(invalid)["job"]["id"];
  auto status = client().Get(("/vantle/api/generator/" + invalidId + "/status").c_str(), auth());
  EXPECT_EQ(body(status)["status"], "VALIDATION_FAILED");
  EXPECT_NE(body(status)["messages"][0]["message"].get<std::string>().find("/info"),
            std::string::npos);
}

TEST_F(EmulatorTest, SdkFillerGrowsTheArchiveBuiltOnceAndStreamed) {
  // 3 shifted left by 20 is 3,145,728 bytes, enough to tell filler from the SDK's own few files.
  constexpr std::size_t kFiller = 3u << 20;
  auto scenario = testScenario();
  // Downloaded before the filler is switched on, so it gives the size and entry list to measure
  // against. The emulator still runs the fixture's scenario at this point.
  const std::string plain = [&] {
    std::string id = submitUpload("go", emulator::samples::kPetstoreJson);
    return client().Get(("/vantle/api/generator/" + id + "/download").c_str(), auth())->body;
  }();
  scenario.sdkFillerBytes = kFiller;
  emu_.LoadScenario(scenario);

  std::vector<std::string> downloads;
  // Two separate jobs for the same document. Their archives must be equal byte for byte, which
  // they could not be if entries carried changing data such as the job's id.
  for (int i = 0; i < 2; ++i) {
    std::string id = submitUpload("go", emulator::samples::kPetstoreJson);
    auto r = client().Get(("/vantle/api/generator/" + id + "/download").c_str(), auth());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    downloads.push_back(r->body);
  }
  EXPECT_EQ(downloads[0], downloads[1]);
  // The filler is measured in archive bytes, after compression. The result must be at least
  // 3,145,728 bytes larger than the plain archive, and at most 1,048,576 more than that.
  EXPECT_GE(downloads[0].size(), plain.size() + kFiller);
  EXPECT_LE(downloads[0].size(), plain.size() + kFiller + (1u << 20));

  std::string failure;
  std::vector<ZipItem> items = readZip(downloads[0], failure);
  EXPECT_EQ(failure, "");
  // The SDK itself comes first, as without filler; then sources and data.
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  std::vector<std::string> plainNames = zipEntryNames(plain);
  // Must come before std::equal, which takes its length from the first range and would read past
  // the end of a shorter second one.
  ASSERT_GT(names.size(), plainNames.size());
  EXPECT_TRUE(std::equal(plainNames.begin(), plainNames.end(), names.begin()));
  std::size_t sources = 0, data = 0;
  // Starts behind the SDK's own entries, so only filler is sorted into the two kinds.
  for (std::size_t i = plainNames.size(); i < items.size(); ++i) {
    const ZipItem& item = items[i];
    SCOPED_TRACE(item.name);
    // Generated sources must be compressed text in the platform's language. Whatever else follows
    // must lie under assets and be stored uncompressed.
    if (item.name.rfind("petstore/generated/", 0) == 0) {
      ++sources;
      EXPECT_TRUE(item.deflated);
      EXPECT_TRUE(mostlyText(item.content));
      EXPECT_EQ(item.name.substr(item.name.size() - 3), ".go");
    } else {
      ++data;
      EXPECT_EQ(item.name.rfind("petstore/assets/", 0), 0u);
      EXPECT_FALSE(item.deflated);
    }
  }
  EXPECT_GT(sources, 20u);
  EXPECT_GT(data, 0u);

  // Built once: one file in the state directory, gone when the emulator stops.
  auto archives = [&] {
    std::vector<std::string> found;
    std::error_code ec;
    // The error code keeps a missing directory from throwing; the list is then simply empty.
    for (const auto& entry : std::filesystem::directory_iterator(emu_.StateDir(), ec)) {
      if (entry.path().extension() == ".zip") found.push_back(entry.path().filename());
    }
    return found;
  };
  // Two jobs were downloaded but one archive lies on disk, so the second job reused the first
  // one's file.
  EXPECT_EQ(archives().size(), 1u);
  // Copied before Stop, so that the check afterwards does not depend on what the stopped emulator
  // reports.
  const std::string stateDir = emu_.StateDir();
  emu_.Stop();
  EXPECT_FALSE(std::filesystem::exists(stateDir));
}

// The upper limit is 3 x 1,073,741,824 = 3,221,225,472 bytes: that value passes and one more is
// refused. It is too big for a signed 32-bit integer, so it also shows that the count is held in a
// wider type.
TEST(EmulatorScenario, SdkFillerBytesIsAByteCount) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", true},   {"52428800", true}, {"3221225472", true}, {"3221225473", false},
      {"-1", false}, {"1.5", false},     {"\"50MB\"", false}};
  for (const auto& [value, accepted] : cases) {
    SCOPED_TRACE(value);
    // The value is pasted in as raw JSON, so "\"50MB\"" becomes a JSON string while the others
    // become numbers.
    std::string text = R"({"sdkFillerBytes": )" + value + "}";
    if (accepted) {
      emulator::Scenario s = emulator::ScenarioFromJson(text);
      EXPECT_EQ(std::to_string(s.sdkFillerBytes), value);
      // Writing the scenario out and reading it back must keep the count, the limit included.
      EXPECT_EQ(emulator::ScenarioFromJson(emulator::ScenarioToJson(s)).sdkFillerBytes,
                s.sdkFillerBytes);
    } else {
      // The JSON library's own exceptions do not derive from std::runtime_error, so a type error
      // from it must be turned into one before it leaves ScenarioFromJson.
      EXPECT_THROW(emulator::ScenarioFromJson(text), std::runtime_error);
    }
  }
}

// Cloud Foundry ----------------------------------------------------------------

TEST_F(EmulatorTest, CloudFoundryListsSpacesAppsAndEnvironments) {
  const std::string user = emu_.CurrentScenario().user.guid;
  json spaces = body(client().Get(("/v2/users/" + user + "/spaces").c_str(), auth()));
  EXPECT_EQ(spaces["total_results"], 1);  // "other" is not the user's
  EXPECT_EQ(spaces["resources"][0]["metadata"]["guid"], kSpaceGuid);
  EXPECT_EQ(spaces["resources"][0]["entity"]["name"], "dev");
  EXPECT_TRUE(spaces["resources"][0]["entity"]["space_quota_definition_guid"].is_null());

  json apps =
      body(client().Get((std::string("/v2/spaces/") + kSpaceGuid + "/apps").c_str(), auth()));
  EXPECT_EQ(apps["total_results"], 2);
  EXPECT_TRUE(apps["next_url"].is_null());
  // Apps are listed in the order the scenario gives them, so index 0 is petstore and index 1
  // weather.
  const json& petstore = apps["resources"][0];
  EXPECT_EQ(petstore["metadata"]["guid"], kPetstoreGuid);
  EXPECT_EQ(petstore["entity"]["name"], "petstore");
  EXPECT_EQ(petstore["entity"]["state"], "STARTED");
  EXPECT_EQ(petstore["entity"]["buildpack"], "nodejs_buildpack");
  EXPECT_EQ(petstore["entity"]["environment_json"]["OPENAPI_SPEC"], "/swagger.json");
  const json& weather = apps["resources"][1];
  EXPECT_EQ(weather["entity"]["state"], "STOPPED");
  // This app names only a detected buildpack. The explicit one must be null rather than an empty
  // string or a missing field.
  EXPECT_TRUE(weather["entity"]["buildpack"].is_null());
  EXPECT_EQ(weather["entity"]["detected_buildpack"], "java");
  EXPECT_EQ(weather["entity"]["environment_json"]["OPENAPI_SPEC"], 42);

  json env =
      body(client().Get((std::string("/v2/apps/") + kPetstoreGuid + "/env").c_str(), auth()));
  EXPECT_EQ(env["environment_json"]["OPENAPI_SPEC"], "/swagger.json");
  const json& uris = env["application_env_json"]["VCAP_APPLICATION"]["application_uris"];
  ASSERT_EQ(uris.size(), 1u);
  EXPECT_EQ(uris[0], "127.0.0.1:" + std::to_string(emu_.HttpsPort()) + "/apps/petstore");

  auto missing = client().Get("/v2/apps/nope/env", auth());
  EXPECT_EQ(missing->status, 404);
  json error = body(missing);
  EXPECT_TRUE(error["code"].is_number_integer());
  EXPECT_EQ(error["description"], "The app could not be found: nope");
  EXPECT_EQ(error["error_code"], "CF-AppNotFound");
}

TEST_F(EmulatorTest, CloudFoundryShowsOnlyTheFirstPage) {
  auto scenario = testScenario();
  // With one app per page, total_results still counts both apps while resources holds one. A
  // string in next_url is the sign that more follow; it is null when everything fits.
  scenario.appsPerPage = 1;
  emu_.LoadScenario(scenario);
  json apps =
      body(client().Get((std::string("/v2/spaces/") + kSpaceGuid + "/apps").c_str(), auth()));
  EXPECT_EQ(apps["total_results"], 2);
  EXPECT_EQ(apps["resources"].size(), 1u);
  EXPECT_TRUE(apps["next_url"].is_string());
}

// Tokens and authorization -----------------------------------------------------

TEST_F(EmulatorTest, TokensAreCheckedAndRotatedByTheTokenEndpoints) {
  const std::string apps = std::string("/v2/spaces/") + kSpaceGuid + "/apps";
  EXPECT_EQ(client().Get(apps.c_str())->status, 401);
  EXPECT_EQ(client().Post("/vantle/api/validate/raw", "{}", "application/json")->status, 401);
  EXPECT_EQ(client().Get(apps.c_str(), {{"Authorization", "Bearer wrong"}})->status, 401);
  // A copy from before any renewal, which later checks use as the old pair.
  const emulator::Tokens before = emu_.CurrentTokens();
  // The scheme word is matched without regard to case: "BEARER" works here, and auth() sends
  // "bearer".
  EXPECT_EQ(client().Get(apps.c_str(), {{"Authorization", "BEARER " + before.uaaAccess}})->status,
            200);

  json claims = json::parse(claimsOf(before.uaaAccess));
  EXPECT_EQ(claims["user_id"], emu_.CurrentScenario().user.guid);
  EXPECT_EQ(claims["user_name"], "developer@example.com");

  const httplib::Headers cf = {{"Authorization", "Basic Y2Y6"}};  // "cf:"
  const char* form = "application/x-www-form-urlencoded";
  // The refresh token is the right one, so only the client's credentials can cause this refusal.
  auto wrongClient = client().Post(
      "/oauth/token", {{"Authorization", "Basic eDp5"}},
      "grant_type=refresh_token&refresh_token=" + before.uaaRefresh + "&scope=", form);
  EXPECT_EQ(wrongClient->status, 401);
  auto wrongToken = client().Post("/oauth/token", cf,
                                  "grant_type=refresh_token&refresh_token=stale&scope=", form);
  EXPECT_EQ(wrongToken->status, 401);
  EXPECT_EQ(body(wrongToken)["error"], "invalid-token");
  EXPECT_TRUE(body(wrongToken)["error_description"].is_string());
  // Neither refusal may renew anything. If one did, the renewal below would present a refresh
  // token that is no longer current.
  EXPECT_EQ(emu_.CurrentTokens().uaaAccess, before.uaaAccess);

  auto renewed = client().Post(
      "/oauth/token", cf,
      "grant_type=refresh_token&refresh_token=" + before.uaaRefresh + "&scope=", form);
  ASSERT_EQ(renewed->status, 200) << renewed->body;
  json reply = body(renewed);
  EXPECT_EQ(reply["token_type"], "bearer");
  EXPECT_EQ(reply["access_token"], emu_.CurrentTokens().uaaAccess);
  // A renewal must hand out a different access token, and the old one stops working at once.
  // Otherwise a test could not tell whether a client picked up the new token.
  EXPECT_NE(reply["access_token"], before.uaaAccess);
  EXPECT_EQ(client().Get(apps.c_str(), {{"Authorization", "bearer " + before.uaaAccess}})->status,
            401);
  EXPECT_EQ(client().Get(apps.c_str(), auth())->status, 200);

  // IAM: a wrong refresh token, then a good one that renews the UAA pair too.
  const std::string iamForm =
      "grant_type=refresh_token&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=&"
      "refresh_token=";
  const httplib::Headers iamClient = {{"Authorization", "Basic bmI6c2VjcmV0"}};  // "nb:secret"
  auto iamWrong = client().Post("/oidc/token", iamClient, iamForm + "stale", form);
  EXPECT_EQ(body(iamWrong)["errorCode"], "NBNIM0407E");
  // Reads the IAM refresh token at this moment, after the UAA renewal above, rather than taking it
  // from the old copy.
  auto iam =
      client().Post("/oidc/token", iamClient, iamForm + emu_.CurrentTokens().iamRefresh, form);
  ASSERT_EQ(iam->status, 200) << iam->body;
  json iamReply = body(iam);
  // The one IAM reply carries a UAA pair as well, and it must be the pair the emulator accepts
  // from now on.
  EXPECT_EQ(iamReply["uaa_token"], emu_.CurrentTokens().uaaAccess);
  EXPECT_EQ(iamReply["uaa_refresh_token"], emu_.CurrentTokens().uaaRefresh);
  EXPECT_EQ(json::parse(claimsOf(iamReply["access_token"]))["account"]["bss"],
            emu_.CurrentScenario().user.accountId);
}

// Script -------------------------------------------------------------------------

TEST_F(EmulatorTest, QueuedRepliesAnswerFirstThenTheEmulatorTakesOver) {
  const std::string apps = std::string("/v2/spaces/") + kSpaceGuid + "/apps";
  // A "*" stands for the changing part of the path. Without a count the entry answers once, so the
  // first listing gets 401 and the second the real one.
  emu_.Queue("GET", "/v2/spaces/*/apps", Reply::Json(401, R"({"code":1000})"));
  emu_.Queue("GET", "/vantle/api/generator/*/status", Reply::Json(200, R"({"status":"RUNNING"})"),
             2);
  // A count of -1 never runs out, which is why this entry is still pending at the end.
  emu_.Queue("POST", "/nowhere", Reply::NotJson(502), -1);
  EXPECT_EQ(client().Get(apps.c_str(), auth())->status, 401);
  EXPECT_EQ(client().Get(apps.c_str(), auth())->status, 200);

  std::string id = submitUpload("js", emulator::samples::kPetstoreJson);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    seen.push_back(
        body(client().Get(("/vantle/api/generator/" + id + "/status").c_str(), auth()))["status"]);
  }
  // Two scripted replies, then the job's own status. The emulator reports FINISHED on its first
  // own answer, because the fixture's scenario scripts no earlier steps.
  EXPECT_EQ(seen, (std::vector<std::string>{"RUNNING", "RUNNING", "FINISHED"}));
  for (int i = 0; i < 3; ++i) {
    auto r = client().Post("/nowhere", "", "text/plain");
    EXPECT_EQ(r->status, 502);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html");
  }
  EXPECT_EQ(emu_.PendingQueueEntries(), 1u);  // only the endless one is left
}

// A reply bound to a token answers only the requests that carry it: a retry
// with a renewed token is not taken for a first request. A gathering reply
// holds each request until the last of its group has come: whatever the
// order they were sent in, no request of the group is answered before every
// one of them arrived; one that comes after the group is not held.
TEST_F(EmulatorTest, QueuedRepliesCanBeBoundToATokenAndGathered) {
  const std::string apps = std::string("/v2/spaces/") + kSpaceGuid + "/apps";
  const std::string stale = "stale-token";
  Reply refused = Reply::Json(401, R"({"code":1000})");
  refused.forToken = stale;
  // Three requests form the group, but the entry is queued for four uses, so the fourth shows what
  // happens after the group is complete.
  refused.gather = 3;
  emu_.Queue("GET", "/v2/spaces/*/apps", refused, 4);
  const httplib::Headers staleAuth = {{"Authorization", "Bearer " + stale}};

  // With the current token the entry is passed by, and left whole.
  EXPECT_EQ(client().Get(apps.c_str(), auth())->status, 200);
  // Sent one after another, each once the one before was received: each is
  // answered only when every request of the group has been received.
  std::vector<std::future<std::pair<int, size_t>>> group;
  for (size_t i = 1; i <= 3; ++i) {
    group.push_back(std::async(std::launch::async, [&] {
      auto r = client().Get(apps.c_str(), staleAuth);
      // Counts the recorded requests at the moment this answer arrived. That is 1 with the current
      // token plus 3 in the group, so 4; an answer given too early would see 2 or 3.
      return std::make_pair(r ? r->status : 0, emu_.Requests("GET", apps).size());
    }));
    // Waits for totals of 2, 3 and 4, so the next request is sent only after the one before was
    // received. The extra 1 is the request with the current token made above.
    ASSERT_TRUE(emu_.WaitForRequests(1 + i, std::chrono::seconds(30)));
  }
  for (auto& answer : group) EXPECT_EQ(answer.get(), std::make_pair(401, size_t{4}));
  // The fourth use: past the group, answered at once; then the entry is spent.
  EXPECT_EQ(client().Get(apps.c_str(), staleAuth)->status, 401);
  EXPECT_EQ(client().Get(apps.c_str(), staleAuth)->status, 401);  // the emulator's own refusal
  EXPECT_EQ(emu_.PendingQueueEntries(), 0u);
  EXPECT_EQ(client().Get(apps.c_str(), auth())->status, 200);

  // Through the control API.
  auto queued = client().Post("/__emulator/queue",
                              json{{"method", "GET"},
                                   {"path", apps},
                                   {"status", 418},
                                   {"forToken", stale},
                                   {"gather", 2},
                                   {"times", 2}}
                                  .dump(),
                              "application/json");
  ASSERT_EQ(queued->status, 200) << queued->body;
  // Sent from another thread because the call blocks until the second request with the stale token
  // arrives.
  auto first =
      std::async(std::launch::async, [&] { return client().Get(apps.c_str(), staleAuth)->status; });
  EXPECT_EQ(client().Get(apps.c_str(), auth())->status, 200);  // not one of the group
  // Completes the group of two and releases both. Whichever of the two arrives first, both get
  // 418.
  EXPECT_EQ(client().Get(apps.c_str(), staleAuth)->status, 418);
  EXPECT_EQ(first.get(), 418);
}

// The latency is part of the options, so it has to be chosen before the emulator is built. Zero
// stands for direct connections in the tests below.
emulator::Options withLatency(int roundTripMs) {
  emulator::Options options;
  options.latency = std::chrono::milliseconds(roundTripMs);
  return options;
}

// Every fault must reach the client as it was scripted, directly and through
// the latency relays alike (round trip in ms).
class EmulatorFaultsTest : public EmulatorTest, public ::testing::WithParamInterface<int> {
 protected:
  // GoogleTest sets the parameter before it builds the fixture, so GetParam() may be used here,
  // and the latency is in place before SetUp starts the listeners.
  EmulatorFaultsTest() : EmulatorTest(withLatency(GetParam())) {}
};

TEST_P(EmulatorFaultsTest, FaultsBreakTheConnectionAsScripted) {
  emu_.Queue("GET", "/drop", Reply::Dropped());
  emu_.Queue("GET", "/half", Reply::DroppedMidBody(200, std::string(4000, 'x')));
  // Two replies for one path are used in the order they were queued: the first request to /slow
  // gets the delay, the second the redirect.
  emu_.Queue("GET", "/slow", Reply::Slow(std::chrono::milliseconds(300)));
  emu_.Queue("GET", "/slow", Reply::Redirect(302, "/specs/petstore.yaml"));

  auto dropped = client().Get("/drop");
  EXPECT_FALSE(dropped);
  auto half = client().Get("/half");
  // The connection ends before all 4000 bytes have come, and the client must report a failure
  // rather than a short body.
  EXPECT_FALSE(half);
  auto slow = client().Get("/slow");  // answered by the document server after the delay
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->status, 404);
  auto redirect = client().Get("/slow");
  // The client does not follow redirects unless told to, so the 302 itself can be checked.
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/specs/petstore.yaml");

  // Neither a length nor chunks: the body is whatever came before the close.
  const std::string part(5000, 'z');
  emu_.Queue("GET", "/closing", Reply::EndingAtClose(200, part, "application/zip"));
  auto closing = client().Get("/closing");
  // Unlike the half reply above, this one announces no length, so the close is its proper end and
  // the client counts it as a success.
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->status, 200);
  EXPECT_EQ(closing->body, part);
  EXPECT_FALSE(closing->has_header("Content-Length"));
  EXPECT_FALSE(closing->has_header("Transfer-Encoding"));

  // A reply that never ends holds the client until the emulator stops.
  emu_.Queue("GET", "/forever", Reply::NeverEnding(200, "{\"status\":"));
  // The thread gets its own copy of the URL and its own client, so it does not touch the fixture
  // while Stop runs in the main thread.
  auto pending = std::async(std::launch::async, [url = emu_.HttpUrl()] {
    httplib::Client c(url);
    c.set_read_timeout(60, 0);
    return static_cast<bool>(c.Get("/forever"));
  });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  emu_.Stop();
  // This wait is shorter than the client's 60-second read timeout, so a result in time must come
  // from the emulator stopping, not from the client giving up.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(pending.get());
}

// Runs the suite once directly and once with 30 ms. The generator names the runs latency0 and
// latency30; GoogleTest wants unique names of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DirectAndDelayed, EmulatorFaultsTest, ::testing::Values(0, 30),
                         [](const auto& param) { return "latency" + std::to_string(param.param); });

// Records ------------------------------------------------------------------------

TEST_F(EmulatorTest, RecordsWhatWasReceived) {
  // The token "T" is not one the emulator issued. The request is recorded all the same, so a test
  // can inspect what a client sent even when it was refused.
  client().Post("/vantle/api/generator/upload/go?name=petstore",
                {{"Authorization", "Bearer T"}, {"x-codegen-origin", "cli"}},
                httplib::MultipartFormDataItems{
                    {"file", "openapi: 3.0.0", "spec.yaml", "application/octet-stream"}});
  client().Post("/vantle/api/validate/raw", {{"Authorization", "Bearer T"}}, "raw body",
                "text/x-yaml");
  client().Get("/__emulator/requests");  // control requests are not recorded

  auto all = emu_.Requests();
  ASSERT_EQ(all.size(), 2u);
  const auto& upload = all[0];
  EXPECT_EQ(upload.seq, 1u);
  EXPECT_EQ(upload.scheme, "http");
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.path, "/vantle/api/generator/upload/go");
  // The raw query is kept apart from the path; Param() looks up a single value in it.
  EXPECT_EQ(upload.query, "name=petstore");
  EXPECT_EQ(upload.Param("name"), "petstore");
  // Header names are found regardless of case, although this one was sent in lower case.
  EXPECT_EQ(upload.Header("X-CODEGEN-ORIGIN"), "cli");
  EXPECT_EQ(upload.Header("authorization"), "Bearer T");
  ASSERT_EQ(upload.parts.size(), 1u);
  EXPECT_EQ(upload.parts[0].name, "file");
  EXPECT_EQ(upload.parts[0].filename, "spec.yaml");
  EXPECT_EQ(upload.parts[0].content, "openapi: 3.0.0");
  EXPECT_EQ(upload.parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(all[1].body, "raw body");
  EXPECT_EQ(all[1].Header("Content-Type"), "text/x-yaml");
  // Tells requests from outside apart from those the emulator makes itself when it fetches a
  // document by URL.
  EXPECT_FALSE(all[1].fromEmulator);

  EXPECT_EQ(emu_.Requests("POST", "/vantle/api/validate/*").size(), 1u);
  EXPECT_EQ(emu_.Requests("GET", "*").size(), 0u);
  emu_.ClearRequests();
  EXPECT_TRUE(emu_.Requests().empty());
}

// TLS routes and documents ----------------------------------------------------

TEST_F(EmulatorTest, AppRoutesAreServedOverTlsTrustedOnlyThroughTheCaFile) {
  std::ifstream in(emu_.CaFile());
  std::stringstream pem;
  pem << in.rdbuf();
  EXPECT_EQ(pem.str(), emu_.CaPem());
  EXPECT_NE(pem.str().find("BEGIN CERTIFICATE"), std::string::npos);

  const std::string url = emu_.AppDocumentUrl("petstore");
  ASSERT_EQ(url, emu_.HttpsUrl() + "/apps/petstore/swagger.json");
  const std::string path = "/apps/petstore/swagger.json";

  httplib::SSLClient untrusting("127.0.0.1", emu_.HttpsPort());
  untrusting.enable_server_certificate_verification(true);
  // No such file exists, so the client has no root certificate to check against and the handshake
  // must fail.
  untrusting.set_ca_cert_path("/nonexistent/ca.pem");
  auto refused = untrusting.Get(path.c_str());
  EXPECT_FALSE(refused);

  // The certificate has to match both the address and the name, because the client compares it
  // with the host it was given.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    httplib::SSLClient trusting(host, emu_.HttpsPort());
    trusting.enable_server_certificate_verification(true);
    trusting.set_ca_cert_path(emu_.CaFile().c_str());
    auto r = trusting.Get(path.c_str());
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, emulator::samples::kPetstoreJson);
  }
  // at() throws on an empty list, so a missing record fails the test instead of reading out of
  // bounds.
  EXPECT_EQ(emu_.Requests("GET", path).at(0).scheme, "https");
  // Wrong path below the route, and a route whose app names no document: 404.
  EXPECT_EQ(client().Get("/apps/petstore/openapi.json")->status, 404);
  EXPECT_EQ(client().Get("/apps/weather42")->status, 404);
}

// No headers are sent, so the 200 shows that documents need no authorization, unlike the API
// paths.
TEST_F(EmulatorTest, DocumentServerServesStoredDocumentsWithoutToken) {
  auto r = client().Get("/specs/petstore.yaml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/x-yaml");
  EXPECT_EQ(r->body, emulator::samples::kPetstoreYaml);
  EXPECT_EQ(client().Get("/specs/none.json")->status, 404);
}

// Latency and connections -------------------------------------------------------

using Millis = std::chrono::milliseconds;

// Runs the action once and measures it with a clock that does not jump when the system time is
// changed. The cast cuts off fractions, so 149.9 ms counts as 149 and fails a check for at least
// 150.
template <class Action>
Millis timed(Action&& action) {
  auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

// One bare HTTP/1.1 connection, requests one after another on it: shows
// whether the server keeps it open, which a client library would hide.
class RawConnection {
 public:
  // Does not throw when connecting fails: connected_ stays false and Get returns nullopt, so the
  // test's ASSERT on the reply reports it.
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Ten seconds without data makes recv fail instead of hanging the test for good.
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { close(fd_); }
  // The destructor closes the descriptor, so a copy would close it twice.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  /// The reply's head (status line and headers) and body; nullopt when the
  /// connection broke off first.
  std::optional<std::pair<std::string, std::string>> Get(const std::string& path) {
    if (!connected_) return std::nullopt;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns writing to a closed connection into an error return; without it SIGPIPE
    // could end the whole test program. A partial send counts as a failure too.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return std::nullopt;
    }
    return Receive();
  }

  /// The next reply, without sending anything.
  std::optional<std::pair<std::string, std::string>> Receive() {
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return std::nullopt;
    }
    // Keeps the line break of the last header, so a check such as "HTTP/1.1 200 OK\r\n" matches
    // even when no header follows the status line.
    std::string head = pending_.substr(0, end + 2);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::size_t length = 0;
    if (std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      // The searched text is 17 characters long: the line break, 14 letters and hyphen, and the
      // colon. stoul skips the space after it. Lowering the case keeps the length, so the position
      // found in `lower` fits `head`. Without this header the body counts as empty.
      length = std::stoul(head.substr(at + 17));
    }
    // Waits for the whole body. With the head ending at 40 and a length of 7, it needs 40 + 4 + 7
    // = 51 bytes.
    while (pending_.size() < end + 4 + length) {
      if (!receive()) return std::nullopt;
    }
    std::string body = pending_.substr(end + 4, length);
    // Removes only this reply. Bytes of a following one may have come in the same read and must
    // stay for the next Receive.
    pending_.erase(0, end + 4 + length);
    return std::make_pair(head, body);
  }

  /// Whether the server closed its end (no more bytes will come).
  bool ClosedByPeer() {
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  // Adds whatever one read brings, up to 16384 bytes. A close, an error and a timeout all give
  // false, so callers only learn that no more came.
  bool receive() {
    char buffer[16384];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  // Bytes received but not yet handed out, always beginning at the start of a reply when Receive
  // is entered after a success.
  std::string pending_;
};

// A scripted stray reply follows the reply on the same connection, after its
// pause: a whole reply as given, or the reply itself again. With the close,
// the connection ends after it; without, it serves on.
TEST(EmulatorConnections, StrayRepliesFollowOnTheSameConnection) {
  Emulator emu;
  emu.LoadScenario(testScenario());
  emu.Start();
  emu.Queue("GET", "/one",
            Reply::Json(200, R"({"n":1})")
                .ThenStray(emulator::StrayReply(408, "", true), Millis(300), true));
  emu.Queue("GET", "/specs/petstore.yaml", Reply::Twice(Millis(200)));
  {
    RawConnection connection(emu.HttpPort());
    const auto start = std::chrono::steady_clock::now();
    auto reply = connection.Get("/one");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->second, R"({"n":1})");
    // The clock started before the request, so the real reply must arrive within the 300 ms and
    // the stray one after them. Together the two checks show that the pause lies between the
    // replies.
    EXPECT_LT(std::chrono::steady_clock::now() - start, Millis(300));
    auto stray = connection.Receive();
    ASSERT_TRUE(stray);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(300));
    EXPECT_EQ(stray->first.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << stray->first;
    EXPECT_NE(stray->first.find("Connection: close"), std::string::npos) << stray->first;
    EXPECT_TRUE(connection.ClosedByPeer());
  }
  {
    RawConnection connection(emu.HttpPort());
    auto reply = connection.Get("/specs/petstore.yaml");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->second, emulator::samples::kPetstoreYaml);
    auto again = connection.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << again->first;
    EXPECT_EQ(again->second, reply->second);
    // A further request on the same connection still gets its answer, so the repeated reply
    // neither closed it nor upset the order of replies.
    auto next = connection.Get("/specs/petstore.yaml");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->second, emulator::samples::kPetstoreYaml);
  }
  // One request for /one and two for the document. The stray replies answer no request and add no
  // record.
  EXPECT_EQ(emu.Requests().size(), 3u);
}

TEST(EmulatorLatency, ConnectingHandshakesAndRequestsEachPayTheRoundTrip) {
  constexpr Millis kRoundTrip{150};
  Emulator emu(withLatency(static_cast<int>(kRoundTrip.count())));
  emu.LoadScenario(testScenario());
  emu.Start();
  const std::string path = "/specs/petstore.yaml";

  // Connecting costs a round trip and the request another; on the open
  // connection, each further request one.
  httplib::Client plain(emu.HttpUrl());
  // Keeps the connection for the second request, which then has no new connect to pay for.
  plain.set_keep_alive(true);
  int status = 0;
  // Takes either kind of client and leaves the status in the outer variable, -1 when no response
  // came, so a fast failure is not mistaken for an answer.
  auto get = [&](auto& client) {
    auto r = client.Get(path.c_str());
    status = r ? r->status : -1;
  };
  // Two round trips of 150 ms make 300; the second request needs 150 and the TLS one 450. These
  // are lower limits only, so a slow machine does not break the test.
  EXPECT_GE(timed([&] { get(plain); }), 2 * kRoundTrip);
  EXPECT_EQ(status, 200);
  EXPECT_GE(timed([&] { get(plain); }), kRoundTrip);
  EXPECT_EQ(status, 200);

  // Over TLS the handshake comes in between: one more.
  httplib::SSLClient tls("127.0.0.1", emu.HttpsPort());
  tls.set_ca_cert_path(emu.CaFile().c_str());
  tls.enable_server_certificate_verification(true);
  EXPECT_GE(timed([&] { get(tls); }), 3 * kRoundTrip);
  EXPECT_EQ(status, 200);
}

TEST(EmulatorConnections, StayOpenForEveryRequestOfAClient) {
  for (int latency : {0, 20}) {
    SCOPED_TRACE("latency " + std::to_string(latency));
    Emulator emu(withLatency(latency));
    emu.LoadScenario(testScenario());
    emu.Start();
    RawConnection connection(emu.HttpPort());
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE("request " + std::to_string(i + 1));
      // One socket carries all twelve requests, so a server that closed it along the way would
      // make Get return nullopt.
      auto reply = connection.Get("/specs/petstore.yaml");
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->first.rfind("HTTP/1.1 200", 0), 0u) << reply->first;
      EXPECT_EQ(reply->first.find("Connection: close"), std::string::npos) << reply->first;
      EXPECT_EQ(reply->second, emulator::samples::kPetstoreYaml);
    }
    EXPECT_EQ(emu.Requests().size(), 12u);

    // An idle connection does not hold up stopping; its client sees the end.
    auto stopped = std::async(std::launch::async, [&] { emu.Stop(); });
    // The limit turns a hanging Stop into a test failure. Even then the future from std::async
    // waits for Stop in its destructor.
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(connection.ClosedByPeer());
  }
}

// Deterministic bytes that no shifted or dropped chunk could reproduce.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same everywhere. Seed 1 becomes
    // 1,015,568,748, whose top byte is 60, the first byte of the result.
    seed = seed * 1664525u + 1013904223u;
    // Takes the highest byte because the low bits of such a generator repeat after a few steps,
    // which could hide a shifted chunk.
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

TEST(EmulatorLatency, BigBodiesArriveWholeAndInOrderBothWays) {
  Emulator emu(withLatency(20));
  emu.LoadScenario(testScenario());
  emu.Start();
  httplib::Client c(emu.HttpUrl());
  c.set_read_timeout(30, 0);

  const std::string down = noise(6u << 20, 1);
  emu.Queue("GET", "/blob", Reply::Text(200, down, "application/octet-stream"));
  auto r = c.Get("/blob");
  ASSERT_TRUE(r);
  // Compared inside EXPECT_TRUE so that a mismatch prints the size rather than megabytes of binary
  // data.
  EXPECT_TRUE(r->body == down) << "got " << r->body.size() << " bytes";

  const std::string up = noise(5u << 20, 2);
  // The reply does not matter here. The check is on the body the emulator recorded, which shows
  // what came through in the upload direction.
  c.Post("/upload-check", up, "application/octet-stream");
  auto received = emu.Requests("POST", "/upload-check");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].body == up) << "got " << received[0].body.size() << " bytes";
}

TEST(EmulatorLatency, TheServiceFetchesDocumentsAtTheAddressItWasGiven) {
  Emulator emu(withLatency(20));
  emu.LoadScenario(testScenario());
  emu.Start();
  httplib::Client c(emu.HttpUrl());
  c.set_read_timeout(10, 0);
  const std::string url = emu.AppDocumentUrl("petstore");
  ASSERT_EQ(url.rfind(emu.HttpsUrl(), 0), 0u);
  auto r = c.Post(("/vantle/api/validate?url=" + httplib::detail::encode_query_param(url)).c_str(),
                  {{"Authorization", "bearer " + emu.CurrentTokens().uaaAccess}}, "",
                  "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["status"], "PASS");
  auto fetches = emu.Requests("GET", "/apps/petstore/*");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_TRUE(fetches[0].fromEmulator);
  EXPECT_EQ(fetches[0].scheme, "https");
  // The Host header must carry the TLS port a client is told about, which shows that the service
  // used the address as given even with latency in between.
  EXPECT_EQ(fetches[0].Header("Host"), "127.0.0.1:" + std::to_string(emu.HttpsPort()));
}

// The second address --------------------------------------------------------------

// A TLS client trusts the emulator's CA alone and checks the name.
void trustOnlyTheEmulator(httplib::SSLClient& c, const Emulator& emu) {
  c.enable_server_certificate_verification(true);
  c.set_ca_cert_path(emu.CaFile().c_str());
  c.set_read_timeout(30, 0);
}

TEST(EmulatorSecondAddress, AnswersOn127002AsAnotherHostThroughTheSameCertificate) {
  // Directly and behind the latency relays (round trip in ms).
  for (int latency : {0, 20}) {
    SCOPED_TRACE("latency " + std::to_string(latency));
    emulator::Options options = withLatency(latency);
    // Has to be set before the emulator is built; the fixture leaves it off, and a later test
    // relies on that.
    options.secondAddress = true;
    Emulator emu(options);
    emu.LoadScenario(testScenario());
    emu.Start();
    EXPECT_EQ(emu.SecondHttpUrl(), "http://127.0.0.2:" + std::to_string(emu.HttpPort()));
    EXPECT_EQ(emu.SecondHttpsUrl(), "https://127.0.0.2:" + std::to_string(emu.HttpsPort()));

    // Every name verifies against the CA, the second address too; a client
    // that trusts another CA is refused there as well.
    for (const char* host : {"127.0.0.2", "127.0.0.1", "localhost"}) {
      SCOPED_TRACE(host);
      httplib::SSLClient c(host, emu.HttpsPort());
      trustOnlyTheEmulator(c, emu);
      auto r = c.Get("/specs/petstore.yaml");
      ASSERT_TRUE(r) << httplib::to_string(r.error());
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, emulator::samples::kPetstoreYaml);
    }
    httplib::SSLClient untrusting("127.0.0.2", emu.HttpsPort());
    untrusting.enable_server_certificate_verification(true);
    untrusting.set_ca_cert_path("/nonexistent/ca.pem");
    EXPECT_FALSE(untrusting.Get("/specs/petstore.yaml"));

    // A job submitted there hands out its archive there, over the scheme it
    // came in by; plain HTTP answers on the second address as well.
    const httplib::Headers auth = {{"Authorization", "bearer " + emu.CurrentTokens().uaaAccess}};
    const httplib::MultipartFormDataItems items = {
        {"file", emulator::samples::kPetstoreJson, "petstore.json", "application/octet-stream"}};
    httplib::SSLClient second("127.0.0.2", emu.HttpsPort());
    trustOnlyTheEmulator(second, emu);
    httplib::Client plain(emu.SecondHttpUrl());
    plain.set_read_timeout(30, 0);
    for (bool tls : {true, false}) {
      SCOPED_TRACE(tls ? "https" : "http");
      const std::string base = tls ? emu.SecondHttpsUrl() : emu.SecondHttpUrl();
      const char* path = "/vantle/api/generator/upload/go?name=petstore";
      // Submits over the scheme under test. The job's address must come back with the same scheme
      // and the second host, or a client would be sent to another listener.
      auto submitted = tls ? second.Post(path, auth, items) : plain.Post(path, auth, items);
      ASSERT_TRUE(submitted);
      ASSERT_EQ(submitted->status, 202) << submitted->body;
      const std::string url = json::parse(submitted->body)["job"]["url"];
      ASSERT_EQ(url.rfind(base + "/", 0), 0u) << url;
      auto archive = tls ? second.Get(url.substr(base.size()), auth)
                         : plain.Get(url.substr(base.size()), auth);
      ASSERT_TRUE(archive);
      EXPECT_EQ(archive->status, 200);
      EXPECT_EQ(archive->get_header_value("Content-Type"), "application/zip");
    }

    // The service fetches a document named at the second address, and its
    // request names that address.
    const std::string document = emu.SecondHttpsUrl() + "/apps/petstore/swagger.json";
    const std::string validate =
        "/vantle/api/validate?url=" + httplib::detail::encode_query_param(document);
    auto validated = second.Post(validate.c_str(), auth, "", "application/json");
    ASSERT_TRUE(validated);
    ASSERT_EQ(validated->status, 200) << validated->body;
    EXPECT_EQ(json::parse(validated->body)["status"], "PASS");
    auto fetches = emu.Requests("GET", "/apps/petstore/swagger.json");
    // Each latency gets a new emulator, and the requests above did not touch this path, so the
    // single record is the service's own fetch.
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_TRUE(fetches[0].fromEmulator);
    EXPECT_EQ(fetches[0].Header("Host"), "127.0.0.2:" + std::to_string(emu.HttpsPort()));
  }
}

TEST_F(EmulatorTest, WithoutTheSecondAddressNothingAnswersThereNorIsFetchedFromThere) {
  EXPECT_EQ(emu_.SecondHttpUrl(), "");
  EXPECT_EQ(emu_.SecondHttpsUrl(), "");
  httplib::SSLClient there("127.0.0.2", emu_.HttpsPort());
  there.set_connection_timeout(5, 0);
  // With verification off, a certificate can't be the reason for the failure; the error code below
  // confirms that no connection was made.
  there.enable_server_certificate_verification(false);
  auto r = there.Get("/specs/petstore.yaml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), httplib::Error::Connection);

  // Uses the port that is really open on the first address, so only the host differs. The service
  // must refuse the address outright, and the empty record shows that it fetched nothing.
  const std::string document =
      "https://127.0.0.2:" + std::to_string(emu_.HttpsPort()) + "/apps/petstore/swagger.json";
  auto refused = client().Post(
      ("/vantle/api/validate?url=" + httplib::detail::encode_query_param(document)).c_str(), auth(),
      "", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400) << refused->body;
  EXPECT_TRUE(emu_.Requests("GET", "/apps/petstore/*").empty());
}

// Control API and the program ----------------------------------------------------

TEST_F(EmulatorTest, ControlApiScriptsAndReportsOverHttp) {
  auto c = client();
  auto loaded = c.Post("/__emulator/scenario", R"({
      "spaces": [{"name": "qa", "guid": "space-qa", "apps": [
        {"name": "orders", "openapiSpec": "/openapi.yaml", "document": "openapi: 3.0.0"}]}],
      "jobStatuses": ["RUNNING", "FINISHED"]})",
                       "application/json");
  ASSERT_EQ(loaded->status, 200) << loaded->body;
  // An unknown key is an error, so a misspelt setting does not pass unnoticed. The scenario loaded
  // before stays in force: the listing below still finds "orders".
  EXPECT_EQ(
      c.Post("/__emulator/scenario", R"({"spaces": [], "typo": 1})", "application/json")->status,
      400);

  // The queue accepts an array as well as the single object used in an earlier test.
  auto queued = c.Post("/__emulator/queue",
                       R"([{"method": "GET", "path": "/v2/spaces/space-qa/apps", "status": 503,
                            "json": {"description": "busy"}, "times": 1}])",
                       "application/json");
  ASSERT_EQ(queued->status, 200) << queued->body;
  EXPECT_EQ(c.Get("/v2/spaces/space-qa/apps", auth())->status, 503);
  json apps = body(c.Get("/v2/spaces/space-qa/apps", auth()));
  EXPECT_EQ(apps["resources"][0]["entity"]["name"], "orders");

  json requests = body(c.Get("/__emulator/requests"));
  // Two app listings. The calls to the control API, this one included, leave no record.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v2/spaces/space-qa/apps");
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_TRUE(requests[0]["headers"].contains("Authorization"));

  json info = body(c.Get("/__emulator/info"));
  EXPECT_EQ(info["caFile"], emu_.CaFile());
  EXPECT_EQ(info["tokens"]["uaaAccess"], emu_.CurrentTokens().uaaAccess);
}

#ifdef VANTLE_EMULATOR_BINARY
// The emulator program started with `args`; the lines it prints on start,
// up to its "state" line, are kept.
class emulatorProcess {
 public:
  // Returns only once the program has printed its "state" line or closed its output, so a caller
  // may connect straight away. When the program can't be started, the lines stay empty and
  // HttpUrl() returns an empty string.
  explicit emulatorProcess(std::vector<const char*> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Makes the pipe the child's standard output, so the parent can read the start-up lines.
      dup2(out[1], 1);
      close(out[0]);
      args.insert(args.begin(), VANTLE_EMULATOR_BINARY);
      // execv finds the end of the argument list by this null pointer.
      args.push_back(nullptr);
      execv(VANTLE_EMULATOR_BINARY, const_cast<char* const*>(args.data()));
      // Reached only when execv failed. _exit skips the exit handlers and buffers inherited from
      // the test program, which must not run a second time in the child.
      _exit(127);
    }
    // Without this the parent would itself hold the writing end open, and the loop below would
    // never see the end of the output if the child died early.
    close(out[1]);
    stream_ = fdopen(out[0], "r");
    char buf[512];
    while (stream_ && std::fgets(buf, sizeof buf, stream_)) {
      lines_.emplace_back(buf);
      // The program keeps running with its output open, so reading past this line would block.
      if (lines_.back().rfind("state ", 0) == 0) break;
    }
  }
  // Ends a program that a failed ASSERT left running. After an explicit Stop, pid_ is -1 and no
  // second signal is sent.
  ~emulatorProcess() {
    if (pid_ > 0) Stop();
    if (stream_) fclose(stream_);
  }

  /// The first start-up line beginning with `prefix`, empty if none.
  std::string Line(std::string_view prefix) const {
    for (const auto& line : lines_) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
  }
  /// The plain listener's address, from the "http" line.
  std::string HttpUrl() const {
    // The space in the prefix keeps the "https" line from matching.
    const std::string line = Line("http ");
    const size_t at = line.find("http://");
    return at == std::string::npos ? "" : line.substr(at, line.size() - at - 1);
  }
  /// Sends SIGTERM and waits; the wait status.
  int Stop() {
    int status = -1;
    if (pid_ <= 0) return status;  // never started: nothing to signal
    kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
    // Once waited for, the process number may be given to another process, so it must not be
    // signalled again.
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* stream_ = nullptr;
  std::vector<std::string> lines_;
};

TEST(EmulatorProgram, RunsAsAProcessAndStopsOnSigterm) {
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/emulator-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);

  FILE* help = popen(VANTLE_EMULATOR_BINARY " --help", "r");
  ASSERT_NE(help, nullptr);
  std::string helpText;
  char buf[512];
  while (std::fgets(buf, sizeof buf, help)) helpText += buf;
  // pclose returns the wait status, which is 0 only when the program ended by itself with exit
  // code 0.
  EXPECT_EQ(pclose(help), 0);
  EXPECT_NE(helpText.find("must never be used as a real service"), std::string::npos) << helpText;

  emulatorProcess program({"--state-dir", dir});
  const std::string http = program.HttpUrl();
  ASSERT_FALSE(http.empty());
  // Read directly after the constructor, which relies on the file being complete by the time the
  // "state" line is printed.
  std::ifstream stateFile(std::string(dir) + "/state.json");
  json state = json::parse(stateFile);
  EXPECT_EQ(state["http"], http);

  httplib::Client c(http);
  auto r = c.Get("/v2/apps/x/env",
                 {{"Authorization", "bearer " + state["tokens"]["uaaAccess"].get<std::string>()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);  // authorised, and no such app in the empty scenario

  const int status = program.Stop();
  // The program must handle the signal and exit with 0. Being killed by SIGTERM would make
  // WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // rmdir removes only an empty directory, so the two files go first.
  std::remove((std::string(dir) + "/ca.pem").c_str());
  std::remove((std::string(dir) + "/state.json").c_str());
  rmdir(dir);
}

TEST(EmulatorProgram, SecondAddressFlagListensOn127002AtTheSamePorts) {
  char dir[] = "/tmp/emulator-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  {
    emulatorProcess program({"--state-dir", dir, "--second-address"});
    const std::string http = program.HttpUrl();
    ASSERT_EQ(http.rfind("http://127.0.0.1:", 0), 0u) << http;
    // Takes the port after the last colon, since the one after "http" comes earlier, and puts it
    // behind the second address: both must share it.
    const std::string second = "http://127.0.0.2:" + http.substr(http.rfind(':') + 1);
    // Line() returns the text as printed, newline included. The two spaces after "http" line the
    // address up with the "https" line.
    EXPECT_EQ(program.Line("second http "), "second http  " + second + "\n");
    std::ifstream stateFile(std::string(dir) + "/state.json");
    json state = json::parse(stateFile);
    EXPECT_EQ(state["secondHttp"], second);
    const std::string https = state["https"];
    EXPECT_EQ(state["secondHttps"], "https://127.0.0.2:" + https.substr(https.rfind(':') + 1));
    EXPECT_EQ(program.Line("second https "),
              "second https " + state["secondHttps"].get<std::string>() + "\n");

    httplib::Client c(second);
    auto r = c.Get("/__emulator/info");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["secondHttps"], state["secondHttps"]);
    const int status = program.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::remove((std::string(dir) + "/ca.pem").c_str());
  std::remove((std::string(dir) + "/state.json").c_str());
  rmdir(dir);
}

TEST(EmulatorProgram, LatencyFlagDelaysEveryConnection) {
  // A negative number, a word, a value just past what is accepted and a number with a unit. Each
  // must end the program with exit code 2 instead of being rounded or cut to something usable.
  for (const char* bad : {"-5", "abc", "60001", "10ms"}) {
    std::string command =
        std::string(VANTLE_EMULATOR_BINARY) + " --latency-ms " + bad + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
  }

  emulatorProcess program({"--latency-ms", "80"});
  EXPECT_EQ(program.Line("latency "), "latency 80 ms round trip\n");
  const std::string http = program.HttpUrl();
  ASSERT_FALSE(http.empty());
  httplib::Client c(http);
  int status = 0;
  // Connecting and the request: two round trips.
  EXPECT_GE(timed([&] {
              auto r = c.Get("/__emulator/info");
              status = r ? r->status : -1;
            }),
            Millis(160));
  EXPECT_EQ(status, 200);

  // A program started with a latency must stop as cleanly as one without.
  const int exitStatus = program.Stop();
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
}
#endif

TEST(EmulatorZip, WritesEntriesExactlyAsGiven) {
  // The third field is a Unix mode in octal: 0100644 is a regular file, 0120777 a symbolic link
  // whose content is its target, 040755 a folder. Names must come out unchanged, the leading "../"
  // included.
  std::string bytes = emulator::BuildZip({{"../escape.txt", "x", 0100644, false},
                                          {"link", "/etc/passwd", 0120777, true},
                                          {"dir/", "", 040755, true}});
  EXPECT_EQ(zipEntryNames(bytes), (std::vector<std::string>{"../escape.txt", "link", "dir/"}));
  // No entries must still make an archive that opens; otherwise the marker name would appear in
  // the list instead of nothing.
  EXPECT_EQ(zipEntryNames(emulator::BuildZip({})), std::vector<std::string>{});
}

}  // namespace
