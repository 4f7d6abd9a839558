// A status poll whose reply never ends. The program waits for it quietly
// until the stall guard (no byte moving for the time limit) ends it; the
// drills show that, and what happens when the wait is ended earlier from
// outside: by the connection closing (a failed poll, counted, then the next
// poll) or by a signal (the process ends and leaves no archive).
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "drill_support.h"

namespace drills {
namespace {

using namespace std::chrono_literals;

class DrillPoll : public DrillTest {
 protected:
  // Starts `generate` with its first poll held open, and checks that the
  // program sits in that poll: alive, one poll sent, next to no CPU used.
  std::unique_ptr<e2e::RunningProcess> StartHeldInFirstPoll() {
    emu.Queue("GET", kStatusPath, Reply::NeverEnding());
    auto process = home.Start({"generate", "petstore.json", "P", "-f", "--go"}, work.path());
    EXPECT_TRUE(WaitUntil([&] { return !emu.Requests("GET", kStatusPath).empty(); }, 10s));
    const auto cpuBefore = CpuTime(process->pid());
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(process->Running());
    EXPECT_EQ(emu.Requests("GET", kStatusPath).size(), 1u);
    const auto spent = CpuTime(process->pid()) - cpuBefore;
    EXPECT_LT(spent, 300ms) << "the process works while it waits";
    return process;
  }
};

TEST_F(DrillPoll, ClosedConnectionIsOneFailedPoll) {
  auto process = StartHeldInFirstPoll();
  const auto released = std::chrono::steady_clock::now();
  emu.EndNeverEndingReplies();
  auto r = process->Finish();
  const auto waited = std::chrono::steady_clock::now() - released;

  // The broken-off poll counted as one poll and one interval; the next poll
  // found the job finished and the archive came down.
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Spinner("P") +
                       "The 'P' SDK has been successfully generated and placed into P.zip\nOK\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(emu.Requests("GET", kStatusPath).size(), 2u);
  EXPECT_EQ(emu.Requests("GET", kDownloadPath).size(), 1u);
  EXPECT_GE(waited, 1900ms);
  EXPECT_EQ(ReadFile(at("P.zip")).rfind("PK\x03\x04", 0), 0u);
}

// With the host's HTTPTimeout at 2 seconds, a poll whose reply stops moving
// fails after 2 seconds of silence: one failed poll, then the next poll.
TEST_F(DrillPoll, StallGuardEndsAHeldPoll) {
  nlohmann::ordered_json host = nlohmann::ordered_json::parse(ReadFile(home.HostConfigPath()));
  host["HTTPTimeout"] = 2;
  home.WriteHostConfig(host.dump(2));
  emu.Queue("GET", kStatusPath, Reply::NeverEnding());
  const auto started = std::chrono::steady_clock::now();
  auto r = home.Run({"generate", "petstore.json", "P", "-f", "--go"}, "", work.path());
  const auto took = std::chrono::steady_clock::now() - started;
  emu.EndNeverEndingReplies();

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Spinner("P") +
                       "The 'P' SDK has been successfully generated and placed into P.zip\nOK\n");
  EXPECT_EQ(emu.Requests("GET", kStatusPath).size(), 2u);
  // The guard's two seconds, then one poll interval.
  EXPECT_GE(took, 3900ms);
}

TEST_F(DrillPoll, SignalEndsTheWait) {
  for (int signal : {SIGTERM, SIGINT}) {
    emu.ClearRequests();
    auto process = StartHeldInFirstPoll();
    process->Signal(signal);
    auto r = process->Finish();
    EXPECT_EQ(r.exitCode, 128 + signal) << signal;
    EXPECT_EQ(r.out, Spinner("P")) << signal;
    EXPECT_EQ(r.err, "") << signal;
    EXPECT_TRUE(emu.Requests("GET", kDownloadPath).empty());
    EXPECT_EQ(Tree(work.path()), std::vector<std::string>{"petstore.json"}) << signal;
    // The held reply of this round must not answer the next one's poll.
    emu.EndNeverEndingReplies();
  }
}

}  // namespace
}  // namespace drills
