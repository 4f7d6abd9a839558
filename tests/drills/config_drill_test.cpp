// The host's configuration files under stress: truncated to nothing, written
// by two processes renewing the same session at once, and saved on a disk
// with no room left. No run may crash, and every file the program writes is
// whole, valid JSON afterwards, with the permission bits it had.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "drill_support.h"
#include "emulator/samples.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/testing.h"
#include "sdk/files/testing.h"
#include "sdk/plugin/panic.h"
#include "sdk/plugin/plugin_config.h"
#include "sdk/plugin/plugin_context.h"

namespace drills {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

const std::string kValid = "OpenAPI is valid\nOK\n";
const std::string kNotLoggedIn = "FAILED\nNot logged in. Use 'nimbra login' to log in.\n\n";

const std::vector<std::string> kCFKeys = {"ConfigVersion",
                                          "Target",
                                          "APIVersion",
                                          "AuthorizationEndpoint",
                                          "LoggregatorEndPoint",
                                          "DopplerEndPoint",
                                          "UaaEndpoint",
                                          "RoutingAPIEndpoint",
                                          "AccessToken",
                                          "UAAOAuthClient",
                                          "UAAOAuthClientSecret",
                                          "SSHOAuthClient",
                                          "RefreshToken",
                                          "OrganizationFields",
                                          "SpaceFields",
                                          "SSLDisabled",
                                          "AsyncTimeout",
                                          "Trace",
                                          "ColorEnabled",
                                          "Locale",
                                          "PluginRepos",
                                          "MinCLIVersion",
                                          "MinRecommendedCLIVersion"};

std::vector<std::string> keysOf(const ordered_json& doc) {
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  return keys;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> temporaryFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& path : Tree(dir)) {
    if (IsTemporaryName(path.substr(path.find_last_of('/') + 1))) found.push_back(path);
  }
  return found;
}

void truncateToNothing(const std::string& path, unsigned mode) {
  if (!Exists(path)) WriteFile(path, "{}");
  fs::resize_file(path, 0);
  ::chmod(path.c_str(), mode);
}

class DrillConfigFiles : public DrillTest {
 protected:
  std::string SettingsPath() const { return home.ConfigDir() + "/plugins/vantle/config.json"; }

  std::string validating() const {
    const std::string url = documentURL();
    return " ...\nValidating OpenAPI at " + (url.size() > 40 ? url.substr(0, 40) + "..." : url) +
           "...\n";
  }
};

// A file cut to zero bytes, as a crash in the middle of a plain rewrite
// leaves it. The Cloud Foundry file is replaced with a fresh one (the
// session is gone, so the user is asked to log in); the host's file is the
// host's to mend, so the command ends with the configuration error and
// leaves it alone; the plug-in's settings file is not read by any command.
TEST_F(DrillConfigFiles, TruncatedToZeroBytes) {
  struct Case {
    const char* name;
    bool cf, host, settings;  // which files are cut
    std::string out;          // empty: the configuration error about the host file
  };
  const Case cases[] = {
      {"Cloud Foundry file", true, false, false, kNotLoggedIn},
      {"host file", false, true, false, ""},
      {"both", true, true, false, kNotLoggedIn},
      {"settings file", false, false, true, validating() + kValid},
  };
  for (const Case& c : cases) {
    SignIn();
    WriteFile(SettingsPath(), R"({"seen": true})");
    ::chmod(SettingsPath().c_str(), 0600);
    if (c.cf) truncateToNothing(home.CFConfigPath(), 0640);
    if (c.host) truncateToNothing(home.HostConfigPath(), 0640);
    if (c.settings) truncateToNothing(SettingsPath(), 0640);
    const std::string cf = ReadFile(home.CFConfigPath());
    const std::string host = ReadFile(home.HostConfigPath());
    const std::string settings = ReadFile(SettingsPath());

    auto r = home.Run({"validate", documentURL(), "-r"});

    if (c.out.empty()) {
      EXPECT_EQ(r.exitCode, 1) << c.name;
      // The login check is the first to read the host's file.
      const std::string head =
          "Configuration error: invalid JSON in " + home.HostConfigPath() + ": ";
      EXPECT_EQ(r.out.rfind(head, 0), 0u) << c.name << "\n" << r.out;
      EXPECT_GT(r.out.size(), head.size()) << c.name;
      EXPECT_EQ(r.out.find('\n', head.size()), std::string::npos) << c.name << "\n" << r.out;
    } else {
      EXPECT_EQ(r.exitCode, c.out == kNotLoggedIn ? 1 : 0) << c.name;
      EXPECT_EQ(r.out, c.out) << c.name;
    }
    EXPECT_EQ(r.err, "") << c.name;

    if (c.cf) {
      auto doc = ordered_json::parse(ReadFile(home.CFConfigPath()));
      EXPECT_EQ(keysOf(doc), kCFKeys) << c.name;
      EXPECT_EQ(doc["ConfigVersion"], 3) << c.name;
      EXPECT_EQ(doc["UAAOAuthClient"], "cf") << c.name;
      EXPECT_EQ(doc["AccessToken"], "") << c.name;
      EXPECT_EQ(doc["Target"], "") << c.name;
      EXPECT_EQ(modeOf(home.CFConfigPath()), 0640u) << c.name;
    } else {
      EXPECT_EQ(ReadFile(home.CFConfigPath()), cf) << c.name;
    }
    EXPECT_EQ(ReadFile(home.HostConfigPath()), host) << c.name;
    EXPECT_EQ(ReadFile(SettingsPath()), settings) << c.name;
    EXPECT_EQ(temporaryFiles(home.ConfigDir()), std::vector<std::string>{}) << c.name;
  }
}

// A session file that a crashed or careless writer left behind: cut off in
// the middle, or with one comma too many. Even a command that only reads it
// leaves it as it is, for the host to mend, and asks the user to log in.
TEST_F(DrillConfigFiles, DamagedSessionFileIsLeftAlone) {
  const std::string session = ReadFile(home.CFConfigPath());
  ASSERT_EQ(session.substr(session.size() - 2), "\n}");
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"trailing comma", session.substr(0, session.size() - 2) + ",\n}"},
      {"write cut short", session.substr(0, session.size() * 2 / 3)},
  };
  for (const Case& c : cases) {
    home.WriteCFConfig(c.content);
    ::chmod(home.CFConfigPath().c_str(), 0640);
    const std::string host = ReadFile(home.HostConfigPath());
    emu.ClearRequests();

    auto r = home.Run({"validate", documentURL(), "-r"});

    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, kNotLoggedIn) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(ReadFile(home.CFConfigPath()), c.content) << c.name;
    EXPECT_EQ(modeOf(home.CFConfigPath()), 0640u) << c.name;
    EXPECT_EQ(ReadFile(home.HostConfigPath()), host) << c.name;
    EXPECT_EQ(emu.Requests("POST", "/vantle/api/*").size(), 0u) << c.name;
    EXPECT_EQ(temporaryFiles(home.ConfigDir()), std::vector<std::string>{}) << c.name;
  }
}

// A newer host keeps members of its own in the session file, at every level.
// A token renewal writes the two tokens and gives back everything else, in
// place, byte for byte.
TEST_F(DrillConfigFiles, RenewalKeepsMembersTheProgramDoesNotKnow) {
  // A first renewal brings the file into the program's own layout...
  emu.Queue("POST", "/vantle/api/validate", Reply::Json(401, "{}"));
  ASSERT_EQ(home.Run({"validate", documentURL(), "-r"}).exitCode, 0);
  auto layout = ordered_json::parse(ReadFile(home.CFConfigPath()));
  ASSERT_EQ(keysOf(layout), kCFKeys);

  // ...and the host adds to it.
  ordered_json file = {{"HostSchema", 7}};
  for (const auto& item : layout.items()) {
    file[item.key()] = item.value();
    if (item.key() == "RefreshToken") file["TokenExpiry"] = 1767225600;
  }
  file["OrganizationFields"]["Roles"] = ordered_json::array({"OrgManager"});
  file["OrganizationFields"]["QuotaDefinition"]["total_private_domains"] = -1;
  file["SpaceFields"]["Isolation"] = {{"Segment", "shared"}, {"Since", nullptr}};
  file["PluginRepos"] = ordered_json::array(
      {{{"Name", "CF-Community"}, {"URL", "https://cf.test"}, {"Signed", true}}});
  file["Telemetry"] = {{"Enabled", false}, {"Endpoints", ordered_json::array()}};
  home.WriteCFConfig(file.dump(2));
  ::chmod(home.CFConfigPath().c_str(), 0640);
  const std::string host = ReadFile(home.HostConfigPath());

  emu.Queue("POST", "/vantle/api/validate", Reply::Json(401, "{}"));
  auto r = home.Run({"validate", documentURL(), "-r"});

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, validating() + kValid);
  ASSERT_EQ(emu.Requests("POST", kTokenPath).size(), 2u);
  auto want = file;
  want["AccessToken"] = "bearer " + emu.CurrentTokens().uaaAccess;
  want["RefreshToken"] = emu.CurrentTokens().uaaRefresh;
  ASSERT_NE(want["AccessToken"], file["AccessToken"]);
  EXPECT_EQ(ReadFile(home.CFConfigPath()), want.dump(2));
  EXPECT_EQ(modeOf(home.CFConfigPath()), 0640u);
  EXPECT_EQ(ReadFile(home.HostConfigPath()), host);
}

// The IAM renewal of the host SDK (not used by the commands) rewrites both
// files; each keeps the members it does not model, in place.
TEST_F(DrillConfigFiles, IAMRenewalKeepsMembersTheProgramDoesNotKnow) {
  sdk::testing::ScopedEnv env;
  env.Set("SSL_CERT_FILE", emu.CaFile());
  // Without a dot in the host the identity server is the API host itself.
  const std::string api = "https://localhost:" + std::to_string(emu.HttpsPort());
  const emulator::Tokens tokens = emu.CurrentTokens();
  auto cf = ordered_json::parse(
      e2e::CFConfigJSON(api, "bearer " + tokens.uaaAccess, "org-guid", "org", "space-guid", "dev"));
  cf["RefreshToken"] = tokens.uaaRefresh;
  cf["HostSchema"] = 7;
  cf["SpaceFields"]["Isolation"] = "shared";
  home.WriteCFConfig(cf.dump(2));
  ordered_json host = {
      {"Region", "eu-gb"},
      {"IAMToken", "Bearer " + tokens.iamAccess},
      {"IAMRefreshToken", tokens.iamRefresh},
      {"IAMTokenExpiry", 1767225600},
      {"Account", {{"GUID", "acct"}, {"Name", "a"}, {"Owner", "o"}, {"Type", "trial"}}},
      {"PluginRepos",
       ordered_json::array(
           {{{"Name", "Nimbra"}, {"URL", "https://plugins.test"}, {"Mirror", "m"}}})},
      {"Locale", ""},
      {"Trace", ""},
      {"ColorEnabled", ""},
      {"HTTPTimeout", 0},
      {"CLIInfoEndpoint", ""},
      {"CheckCLIVersionDisabled", false},
      {"UsageStatsDisabled", false},
      {"SSO", {{"Enabled", true}}}};
  home.WriteHostConfig(host.dump(2));

  auto config = sdk::configuration::NewCoreConfigFromPath(
      home.CFConfigPath(), home.HostConfigPath(),
      [](const sdk::Error& err) { ADD_FAILURE() << err.Message(); });
  auto context = sdk::plugin::NewPluginContext("vantle", *config);
  auto renewed = context->RefreshIAMToken();

  ASSERT_TRUE(renewed.ok()) << renewed.error().Message();
  const emulator::Tokens after = emu.CurrentTokens();
  ASSERT_NE(after.iamAccess, tokens.iamAccess);
  auto wantHost = host;
  wantHost["IAMToken"] = "Bearer " + after.iamAccess;
  wantHost["IAMRefreshToken"] = after.iamRefresh;
  EXPECT_EQ(ReadFile(home.HostConfigPath()), wantHost.dump(2));
  auto written = ordered_json::parse(ReadFile(home.CFConfigPath()));
  EXPECT_EQ(written["AccessToken"], "Bearer " + after.uaaAccess);
  EXPECT_EQ(keysOf(written).front(), "ConfigVersion");
  EXPECT_EQ(written["HostSchema"], 7);
  EXPECT_EQ(written["SpaceFields"]["Isolation"], "shared");
}

// The settings store itself, for a plug-in that uses it: the first read of
// an empty file ends the command with the store's own failure, is never
// retried, and a later setting leaves valid JSON.
TEST_F(DrillConfigFiles, EmptySettingsFileInProcess) {
  truncateToNothing(SettingsPath(), 0600);
  sdk::testing::ScopedEnv env;
  env.Set("NIMBRA_HOME", home.root());
  auto config = sdk::configuration::NewCoreConfig([](const sdk::Error& err) {
    ADD_FAILURE() << "the host's files are fine: " << err.Message();
  });
  auto context = sdk::plugin::NewPluginContext("vantle", *config);

  try {
    (void)context->PluginConfig().Get("seen");
    ADD_FAILURE() << "an empty settings file read as settings";
  } catch (const sdk::plugin::Panic& p) {
    EXPECT_EQ(p.value.rfind("invalid JSON in " + SettingsPath() + ": ", 0), 0u) << p.value;
  }
  EXPECT_EQ(ReadFile(SettingsPath()), "");

  EXPECT_FALSE(context->PluginConfig().Exists("seen"));
  EXPECT_EQ(context->PluginConfig().Set("seen", true), std::nullopt);
  EXPECT_EQ(ordered_json::parse(ReadFile(SettingsPath())), ordered_json({{"seen", true}}));
  EXPECT_EQ(modeOf(SettingsPath()), 0600u);
}

// Two commands of the same user start together with a token the services
// refuse, so both need a renewal. They take turns through the session file's
// lock: one renews, and the other takes in the pair it stored instead of
// spending the same refresh token again, so the login server sees one token
// request. The file is whole afterwards and holds that grant's pair, never
// one token of each. The grants carry the token the emulator accepts, told
// apart by the letter case of their type and by their refresh tokens.
TEST_F(DrillConfigFiles, TwoProcessesRenewingAtOnceSpendOneRefreshToken) {
  for (int round = 0; round < 4; ++round) {
    emu.ClearQueue();
    SignIn();
    auto cfBefore = ordered_json::parse(ReadFile(home.CFConfigPath()));
    cfBefore["AccessToken"] = "bearer expired-" + std::to_string(round);
    home.WriteCFConfig(cfBefore.dump(2));
    ::chmod(home.CFConfigPath().c_str(), 0640);
    ::chmod(home.HostConfigPath().c_str(), 0604);
    const std::string hostBefore = ReadFile(home.HostConfigPath());
    const std::string accepted = emu.CurrentTokens().uaaAccess;
    emu.ClearRequests();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* type : {"bearer", "BEARER"}) {
      const std::string refresh = "refresh-" + std::to_string(round) + "-" + type;
      pairs.emplace_back(std::string(type) + " " + accepted, refresh);
      Reply grant = Reply::Json(
          200,
          ordered_json{{"access_token", accepted}, {"token_type", type}, {"refresh_token", refresh}}
              .dump());
      // Both grants come back about together, whatever the start-up order.
      grant.delay = std::chrono::milliseconds(200);
      emu.Queue("POST", kTokenPath, grant);
    }

    auto first = home.Start({"validate", documentURL(), "-r"});
    auto second = home.Start({"validate", documentURL(), "-r"});
    for (auto* process : {first.get(), second.get()}) {
      auto r = process->Finish();
      EXPECT_EQ(r.exitCode, 0) << round << "\n" << r.out << r.err;
      EXPECT_EQ(r.out, validating() + kValid) << round;
      EXPECT_EQ(r.err, "") << round;
    }
    const auto grants = emu.Requests("POST", kTokenPath);
    ASSERT_EQ(grants.size(), 1u) << round;
    EXPECT_NE(grants[0].body.find("refresh_token=" + cfBefore["RefreshToken"].get<std::string>()),
              std::string::npos)
        << round << ": " << grants[0].body;

    auto cf = ordered_json::parse(ReadFile(home.CFConfigPath()));
    EXPECT_EQ(keysOf(cf), kCFKeys) << round;
    const std::pair<std::string, std::string> stored = {cf["AccessToken"], cf["RefreshToken"]};
    EXPECT_EQ(stored, pairs[0]) << round;
    for (const char* key : {"Target", "AuthorizationEndpoint", "SpaceFields"}) {
      EXPECT_EQ(cf[key], cfBefore[key]) << round << " " << key;
    }
    EXPECT_EQ(cf["OrganizationFields"]["GUID"], cfBefore["OrganizationFields"]["GUID"]) << round;
    EXPECT_EQ(cf["OrganizationFields"]["Name"], cfBefore["OrganizationFields"]["Name"]) << round;
    EXPECT_EQ(ReadFile(home.HostConfigPath()), hostBefore) << round;
    EXPECT_TRUE(ordered_json::accept(hostBefore)) << round;
    EXPECT_EQ(modeOf(home.CFConfigPath()), 0640u) << round;
    EXPECT_EQ(modeOf(home.HostConfigPath()), 0604u) << round;
    EXPECT_EQ(temporaryFiles(home.ConfigDir()), std::vector<std::string>{}) << round;
  }
}

// Something other than a regular file where a configuration file belongs
// (a FIFO would hold every command until someone writes to it) ends the
// command at once with the configuration error naming that file; the FIFO
// stays as it is.
TEST_F(DrillConfigFiles, FIFOInPlaceOfAConfigurationFile) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"Cloud Foundry file", home.CFConfigPath()},
      {"host file", home.HostConfigPath()},
  };
  for (const Case& c : cases) {
    SignIn();
    fs::remove(c.path);
    ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0) << c.name;
    ProcessResult r;
    {
      sdk::files::testing::LateFIFOWriter writer(c.path);
      r = home.Run({"validate", documentURL(), "-r"});
    }

    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, "Configuration error: read " + c.path + ": not a regular file") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name;
    fs::remove(c.path);
  }
}

// The configuration directory sits on a disk with no room left when a
// renewed token is to be saved: the command ends with the configuration
// error, and the files keep their old, whole content.
TEST_F(DrillConfigFiles, RenewalOnAFullDisk) {
  SmallFilesystem disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string config = disk.path() + "/.nimbra";
  const std::string cfPath = config + "/.cf/config.json";
  const std::string hostPath = config + "/config.json";
  SignIn();
  WriteFile(cfPath, ReadFile(home.CFConfigPath()));
  WriteFile(hostPath, ReadFile(home.HostConfigPath()));
  fs::create_directories(config + "/tmp");
  home.env["NIMBRA_HOME"] = disk.path();
  disk.Fill();
  const std::string cfBefore = ReadFile(cfPath);
  const std::string hostBefore = ReadFile(hostPath);

  emu.Queue("POST", "/vantle/api/validate", Reply::Json(401, "{}"));
  auto r = home.Run({"validate", documentURL(), "-r"});

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            validating() + "Configuration error: write " + cfPath + ": no space left on device");
  EXPECT_EQ(r.err, "");
  // The renewal itself went through; only saving it failed.
  EXPECT_EQ(emu.Requests("POST", kTokenPath).size(), 1u);
  EXPECT_EQ(ReadFile(cfPath), cfBefore);
  EXPECT_EQ(ReadFile(hostPath), hostBefore);
  EXPECT_TRUE(ordered_json::accept(cfBefore));
  EXPECT_EQ(temporaryFiles(config), std::vector<std::string>{});
}

// The same full disk under `list`, which looks at several apps at once and
// renews on whichever thread was refused first: the failed save ends the
// command with the configuration error and exit 1, as on the command's own
// thread, never with an abort.
TEST_F(DrillConfigFiles, ListingRenewalOnAFullDisk) {
  SmallFilesystem disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  emulator::Scenario s = emu.CurrentScenario();
  for (int i = 1; i <= 6; ++i) {
    s.spaces[0].apps.push_back(emulator::samples::PetstoreApp("app-" + std::to_string(i)));
  }
  emu.LoadScenario(s);
  const std::string config = disk.path() + "/.nimbra";
  const std::string cfPath = config + "/.cf/config.json";
  SignIn();
  WriteFile(cfPath, ReadFile(home.CFConfigPath()));
  WriteFile(config + "/config.json", ReadFile(home.HostConfigPath()));
  fs::create_directories(config + "/tmp");
  home.env["NIMBRA_HOME"] = disk.path();
  disk.Fill();
  const std::string cfBefore = ReadFile(cfPath);
  // Each renewal goes through at the login server; only saving it fails.
  // The server takes back the grant, so the file's pair is good again.
  const emulator::Tokens signedIn = emu.CurrentTokens();

  struct Case {
    const char* name;
    const char* path;  // the request refused once
    int times;
  };
  const Case cases[] = {
      {"one environment request", "/v2/apps/*/env", 1},
      {"every environment request at once", "/v2/apps/*/env", 7},
      {"a validation", "/vantle/api/validate", 1},
  };
  for (const Case& c : cases) {
    emu.ClearQueue();
    emu.ClearRequests();
    emu.SetTokens(signedIn);
    auto refused = Reply::Json(401, R"({"code":1000})");
    refused.delay = std::chrono::milliseconds(100);
    emu.Queue(c.path == std::string("/vantle/api/validate") ? "POST" : "GET", c.path, refused,
              c.times);

    auto r = home.Run({"list"});

    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "Getting apps from dev...\nConfiguration error: write " + cfPath +
                         ": no space left on device")
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(emu.Requests("POST", kTokenPath).size(), 1u) << c.name;
    EXPECT_EQ(ReadFile(cfPath), cfBefore) << c.name;
    EXPECT_EQ(temporaryFiles(config), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace drills
