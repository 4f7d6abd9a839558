// The host's HTTPTimeout bounds every request a command sends, whichever of
// its clients sends it: a peer that takes a request and never answers ends
// that request after the limit, not after the default two minutes. The stalled
// routes and replies of the listing and the held poll have drills of their
// own (list_test, poll_drill_test); these are the other clients.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "drill_support.h"

namespace drills {
namespace {

using namespace std::chrono_literals;

class DrillTimeLimit : public DrillTest {
 protected:
  // The host's setting at `seconds`, the rest of the host file as it is.
  void SetHTTPTimeoutSetting(int seconds) {
    auto host = nlohmann::ordered_json::parse(ReadFile(home.HostConfigPath()));
    host["HTTPTimeout"] = seconds;
    home.WriteHostConfig(host.dump(2));
  }
  // A stored access token the services refuse, so the first request renews it.
  void ExpireAccessToken() {
    auto cf = nlohmann::ordered_json::parse(ReadFile(home.CFConfigPath()));
    cf["AccessToken"] = "bearer expired";
    home.WriteCFConfig(cf.dump(2));
  }
};

TEST_F(DrillTimeLimit, EveryClientOfACommandKeepsTheHostsLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* method;
    const char* stalled;  // the path whose reply never comes
    bool renews;          // the stored token is refused first
    int exitCode;         // a verdict the service could not give ends validate with 0
  };
  const Case cases[] = {
      {"document on this machine",
       {"validate", documentURL(), "-l"},
       "GET",
       "/specs/petstore.json",
       false,
       1},
      {"validator", {"validate", documentURL(), "-r"}, "POST", "/vantle/api/validate", false, 0},
      {"validator's renewal", {"validate", documentURL(), "-r"}, "POST", kTokenPath, true, 0},
      {"generator",
       {"generate", "petstore.json", "P", "-f", "--go"},
       "POST",
       "/vantle/api/generator/upload/*",
       false,
       1},
      {"generator's renewal",
       {"generate", "petstore.json", "P", "-f", "--go"},
       "POST",
       kTokenPath,
       true,
       1},
  };
  for (const Case& c : cases) {
    SignIn();
    SetHTTPTimeoutSetting(1);
    if (c.renews) ExpireAccessToken();
    emu.ClearQueue();
    emu.ClearRequests();
    emu.Queue(c.method, c.stalled, Reply::NeverEnding());

    const auto started = std::chrono::steady_clock::now();
    ProcessResult r = home.Run(c.args, "", work.path());
    const auto took = std::chrono::steady_clock::now() - started;
    emu.EndNeverEndingReplies();

    EXPECT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(emu.Requests(c.method, c.stalled).size(), 1u) << c.name;
    // The request was held until the one-second limit ended it, well before
    // the default limit of two minutes would have.
    EXPECT_GE(took, 900ms) << c.name;
    EXPECT_LT(took, 30s) << c.name;
  }
}

}  // namespace
}  // namespace drills
