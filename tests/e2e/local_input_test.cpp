// What a careless user or a hostile peer can hand the program: a `-f` path
// that is no regular file (a device with endless data, a FIFO nobody writes
// to, a directory), a large YAML document fetched with `-l`, and replies of
// hundreds of megabytes where a small JSON record belongs. Each run ends
// promptly and within bounded memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "../address_sanitizer.h"
#include "e2e_support.h"
#include "emulator/emulator.h"
#include "emulator/samples.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMemoryBoundMiB = 512;
// Resident memory under AddressSanitizer, whose allocator adds redzones and
// keeps caches per thread (the transport runs its own): still far below the
// 2 GB the tree-building check took for the same document.
constexpr size_t kSanitizedBoundMiB = 768;

// Runs the program with its memory bounded. Without sanitizers the bound is
// its address space, as `ulimit -v` sets it. AddressSanitizer reserves
// terabytes of address space up front, so a sanitized program is bounded by
// resident memory instead: the sanitizer ends it past the bound, and the peak
// is checked here. The sanitizer's quarantine is kept small for that run: it
// holds back up to 256 MB of blocks the program has already freed.
ProcessResult runBounded(const Home& home, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout) {
#ifdef VANTLE_ASAN
  ProcessResult result = RunWithMemoryBound(home, args, kSanitizedBoundMiB, timeout);
#else
  ProcessResult result = RunWithMemoryBound(home, args, kMemoryBoundMiB, timeout);
#endif
  EXPECT_FALSE(result.timedOut) << "the run did not end";
#ifdef VANTLE_ASAN
  EXPECT_LE(result.maxResidentKiB, static_cast<long>(kSanitizedBoundMiB * 1024))
      << "peak resident memory in KiB";
#endif
  return result;
}

// A valid OpenAPI document in block style, with as many paths as it takes to
// reach `bytes`: the many small nodes of a real API description.
std::string largeYamlDocument(size_t bytes) {
  std::string doc = "openapi: 3.0.3\ninfo:\n  title: Inventory\n  version: \"1.0\"\npaths:\n";
  doc.reserve(bytes + 1024);
  for (size_t n = 1; doc.size() < bytes; ++n) {
    const std::string id = std::to_string(n);
    doc += "  /items" + id + "/{itemId}:\n    get:\n      operationId: getItem" + id +
           "\n      tags: [items]\n      parameters:\n        - name: itemId\n"
           "          in: path\n          required: true\n          schema: {type: string}\n"
           "      responses:\n        \"200\":\n          description: The item\n"
           "          content:\n            application/json:\n              schema:\n"
           "                type: object\n                properties:\n"
           "                  id: {type: string, format: uuid}\n"
           "                  quantity: {type: integer, minimum: 0}\n"
           "        \"404\":\n          description: No such item\n";
  }
  return doc;
}

class LocalInputE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::Scenario scenario;
    scenario.spaces.push_back({"", "dev", true, {}});
    emu.LoadScenario(scenario);
    emu.Start();
    home.AimServicesAt(emu.HttpUrl());
    home.SignInAt(emu, emu.HttpUrl());
  }

  emulator::Emulator emu;
  Home home;
};

TEST_F(LocalInputE2ETest, FileFlagRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((home.root() + "/fifo").c_str(), 0600), 0);
  WriteFile(home.root() + "/specs/petstore.yaml", emulator::samples::kPetstoreYaml);
  const auto refusal = [](const std::string& path) {
    return "Unable to retrieve the OpenAPI definition from local file '" + path + "':\nread " +
           path + ": not a regular file\n";
  };
  // Endless data, a FIFO nobody writes to, a directory.
  for (const std::string path : {"/dev/zero", "fifo", "specs"}) {
    ProcessResult r = runBounded(home, {"validate", path, "-f"}, 20s);
    EXPECT_EQ(r.exitCode, 0) << path;
    EXPECT_EQ(r.out, " ...\nValidating OpenAPI at " + path +
                         "...\nThe OpenAPI specification is not valid.\n" + refusal(path));

    r = runBounded(home, {"generate", path, "Inventory", "-f", "--go"}, 20s);
    EXPECT_EQ(r.exitCode, 1) << path;
    EXPECT_EQ(r.out, "Generating the 'Inventory' SDK for the Go platform...\nFAILED\n" +
                         refusal(path) + "\n");
  }
  EXPECT_TRUE(emu.Requests("POST", "*").empty());
  // A regular file reached through a link is read as before.
  ASSERT_EQ(::symlink("specs/petstore.yaml", (home.root() + "/linked.yaml").c_str()), 0);
  ProcessResult r = runBounded(home, {"validate", "linked.yaml", "-f"}, 20s);
  EXPECT_EQ(r.out, " ...\nValidating OpenAPI at linked.yaml...\nOpenAPI is valid\nOK\n");
}

TEST_F(LocalInputE2ETest, LargeYamlDocumentIsCheckedWithinBoundedMemory) {
  // Checking the document once built its whole node tree, some fifty times
  // the text: 28 MB took more than a gigabyte.
  const std::string document = largeYamlDocument(28'000'000);
  emulator::Scenario scenario = emu.CurrentScenario();
  // Named without an extension, so that only its content says YAML.
  scenario.documents["/docs/inventory"] = {document, "text/plain", 200};
  emu.LoadScenario(scenario);
  // The verdict is scripted: the emulator's own validator would build the
  // tree this test keeps the program from building.
  emu.Queue(
      "POST", "/vantle/api/validate/raw",
      emulator::Reply::Json(200, R"({"status":"PASS","details":{"errors":[],"warnings":[]}})"));

  const std::string url = emu.HttpUrl() + "/docs/inventory";
  ProcessResult r = runBounded(home, {"validate", url, "-l"}, 180s);
  EXPECT_EQ(r.exitCode, 0);
  const std::string shown = url.size() > 40 ? url.substr(0, 40) + "..." : url;
  EXPECT_EQ(r.out, " ...\nValidating OpenAPI at " + shown + "...\nOpenAPI is valid\nOK\n");
  EXPECT_EQ(r.err, "");
  const auto sent = emu.Requests("POST", "/vantle/api/validate/raw");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Content-Type"), "text/x-yaml; charset=utf-8");
  EXPECT_TRUE(sent[0].body == document) << "the document did not reach the service whole";
}

TEST_F(LocalInputE2ETest, HugeRepliesAreRefusedWithinBoundedMemory) {
  // Far more than the memory bound: a reader that held the reply whole, or
  // printed it, would not end cleanly.
  constexpr size_t kHuge = 300'000'000;
  WriteFile(home.root() + "/petstore.yaml", emulator::samples::kPetstoreYaml);

  emu.Queue("POST", "/vantle/api/validate/*",
            emulator::Reply::Huge(
                200, R"({"status":"PASS","details":{"errors":[],"warnings":[]},"note":")", kHuge));
  ProcessResult r = runBounded(home, {"validate", "petstore.yaml", "-f"}, 60s);
  const std::string upload = "[Post \"" + emu.HttpUrl() +
                             "/vantle/api/validate/upload\": the reply is larger than 32 MiB]";
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, " ...\nValidating OpenAPI at petstore.yaml...\n" + upload +
                       "\nThe OpenAPI specification is not valid.\nAn unexpected error "
                       "occurred.\nError: " +
                       upload + "\n");
  EXPECT_EQ(r.err, "");

  emu.Queue("GET", "/v2/spaces/*/apps",
            emulator::Reply::Huge(200, R"({"total_results":1,"resources":[)", kHuge));
  r = runBounded(home, {"list"}, 60s);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Getting apps from dev...\nFAILED\n[Get \"" + emu.HttpUrl() + "/v2/spaces/" +
                       emu.CurrentScenario().spaces[0].guid +
                       "/apps\": the reply is larger than 32 MiB]\n\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
