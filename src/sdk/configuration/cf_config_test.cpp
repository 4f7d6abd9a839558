/*
 * Checks the Cloud Foundry store through its adapter, mostly against real files in a temporary
 * directory. A typical test writes a session file, makes an adapter, lets the first getter load
 * the file, then runs setters or renewals and compares the record, the file and the reported
 * errors. Many comparisons are of the file's exact text, because the store must give back what it
 * does not model unchanged. Making a second adapter on the same path, or rewriting the file behind
 * a loaded one, plays the part of another process.
 */
#include "sdk/configuration/cf_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "sdk/configuration/cf_config_adapter.h"
#include "sdk/configuration/persistor.h"
#include "sdk/configuration/testing.h"
#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

using nlohmann::ordered_json;
using sdk::testing::MakeToken;
using sdk::testing::ModeOf;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

// The exact text the store writes for a missing file, with two-space indentation and no final
// newline. The quota's "guid" and "total_reserved_route_ports" are absent because both are omitted
// when empty. It is also the template for signedInSession, so a change of the record's members or
// their order must be made here too.
const char* const kDefaultCFFile =
    "{\n"
    "  \"ConfigVersion\": 3,\n"
    "  \"Target\": \"\",\n"
    "  \"APIVersion\": \"\",\n"
    "  \"AuthorizationEndpoint\": \"\",\n"
    "  \"LoggregatorEndPoint\": \"\",\n"
    "  \"DopplerEndPoint\": \"\",\n"
    "  \"UaaEndpoint\": \"\",\n"
    "  \"RoutingAPIEndpoint\": \"\",\n"
    "  \"AccessToken\": \"\",\n"
    "  \"UAAOAuthClient\": \"cf\",\n"
    "  \"UAAOAuthClientSecret\": \"\",\n"
    "  \"SSHOAuthClient\": \"\",\n"
    "  \"RefreshToken\": \"\",\n"
    "  \"OrganizationFields\": {\n"
    "    \"GUID\": \"\",\n"
    "    \"Name\": \"\",\n"
    "    \"QuotaDefinition\": {\n"
    "      \"name\": \"\",\n"
    "      \"memory_limit\": 0,\n"
    "      \"instance_memory_limit\": 0,\n"
    "      \"total_routes\": 0,\n"
    "      \"total_services\": 0,\n"
    "      \"non_basic_services_allowed\": false,\n"
    "      \"app_instance_limit\": 0\n"
    "    }\n"
    "  },\n"
    "  \"SpaceFields\": {\n"
    "    \"GUID\": \"\",\n"
    "    \"Name\": \"\",\n"
    "    \"AllowSSH\": false\n"
    "  },\n"
    "  \"SSLDisabled\": false,\n"
    "  \"AsyncTimeout\": 0,\n"
    "  \"Trace\": \"\",\n"
    "  \"ColorEnabled\": \"\",\n"
    "  \"Locale\": \"\",\n"
    "  \"PluginRepos\": [\n"
    "    {\n"
    "      \"Name\": \"CF-Community\",\n"
    "      \"URL\": \"https://cf-plugins.nimbra.cloud\"\n"
    "    }\n"
    "  ],\n"
    "  \"MinCLIVersion\": \"\",\n"
    "  \"MinRecommendedCLIVersion\": \"\"\n"
    "}";

struct CFFixture : ::testing::Test {
  ScopedTempDir tmp;
  // Members are initialised in the order of declaration: dir needs tmp, and path needs dir. The
  // directory itself does not exist until a test or the store makes it.
  std::string dir = tmp / "home/.nimbra/.cf";
  std::string path = dir + "/config.json";
  // Collects the messages of all adapters a test makes, so loops over cases clear it first.
  std::vector<std::string> errors;

  std::unique_ptr<cfConfigAdapter> adapter() {
    // Each call builds a persistor and a store of its own. Two adapters therefore share only the
    // file and the error list, not a loaded record.
    return createCFConfigAdapterFromPersistor(
        NewCFConfigDiskPersistor(path), [this](const Error& e) { errors.push_back(e.Message()); });
  }

  // A version 3 file with the given members replacing the defaults.
  void writeFile(const ordered_json& members) {
    // Without version 3 the store would read the file as no session at all. Members that are not
    // given are simply absent, unlike in signedInSession.
    ordered_json file = {{"ConfigVersion", 3}};
    for (auto& [k, v] : members.items()) file[k] = v;
    WriteText(path, file.dump(2));
  }
};

TEST_F(CFFixture, MissingFileIsCreatedWithDefaultsAtFirstUse) {
  ::umask(022);
  // Under this mask a directory made with 0777 would end as 0755 and a file made with 0666 as
  // 0644, so the checks of 0700 and 0600 below show that the store asks for the narrower modes
  // itself.
  auto cf = adapter();
  // Making the adapter only asks whether the file exists; it creates nothing.
  EXPECT_FALSE(sdk::files::FileExists(dir));
  // This first getter runs the load, which finds no file and saves the defaults. The getters after
  // it use the loaded record.
  EXPECT_FALSE(cf->IsLoggedIn());
  EXPECT_FALSE(cf->HasAPIEndpoint());
  EXPECT_FALSE(cf->HasOrganization());
  EXPECT_FALSE(cf->HasSpace());
  EXPECT_EQ(ReadText(path), kDefaultCFFile);
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CFFixture, OtherFormatVersionReadsAsNoSession) {
  const std::string v2 =
      R"({"ConfigVersion": 2, "Target": "https://api.test", "AccessToken": "bearer x"})";
  WriteText(path, v2);
  auto cf = adapter();
  // The load decodes the file first and then resets the whole record, so the target is dropped
  // along with the token.
  EXPECT_FALSE(cf->IsLoggedIn());
  EXPECT_EQ(cf->UAAToken(), "");
  EXPECT_EQ(cf->APIEndpoint(), "");
  EXPECT_EQ(ReadText(path), v2);  // left alone until a setter runs
  EXPECT_TRUE(errors.empty());

  // No document was kept from the version 2 file, so this save writes the bare record: the old
  // token and target are not carried over.
  cf->SetAPIVersion("2.100");
  auto written = ordered_json::parse(ReadText(path));
  EXPECT_EQ(written["ConfigVersion"], 3);
  EXPECT_EQ(written["AccessToken"], "");
  EXPECT_EQ(written["UAAOAuthClient"], "");  // the reset drops the defaults too
  EXPECT_TRUE(written["PluginRepos"].is_null());
}

TEST_F(CFFixture, EndpointAndTargetingPredicates) {
  // Each predicate needs two members. Here the target lacks an API version and the organisation
  // lacks a name, so both read as not set, although the parts that are there can still be read.
  writeFile({{"Target", "https://api.test"},
             {"OrganizationFields", {{"GUID", "org-guid"}, {"Name", ""}}},
             {"SpaceFields", {{"GUID", "space-guid"}, {"Name", "dev"}, {"AllowSSH", true}}}});
  auto cf = adapter();
  EXPECT_EQ(cf->APIEndpoint(), "https://api.test");
  EXPECT_FALSE(cf->HasAPIEndpoint());
  EXPECT_FALSE(cf->HasOrganization());
  EXPECT_EQ(cf->OrganizationFields().GUID, "org-guid");
  EXPECT_TRUE(cf->HasSpace());
  EXPECT_TRUE(cf->SpaceFields().AllowSSH);

  // Supplies the missing half; the target loaded from the file is the other.
  cf->SetAPIVersion("2.150.0");
  EXPECT_TRUE(cf->HasAPIEndpoint());
  EXPECT_TRUE(errors.empty());
}

TEST_F(CFFixture, DopplerFallsBackToTheLoggingEndpoint) {
  struct Case {
    std::string doppler, loggregator, want;
  };
  // In order: only the first "loggregator" is replaced and the one in the path stays; an endpoint
  // without the word passes unchanged; a stored Doppler endpoint wins; two empty values give an
  // empty one.
  const Case cases[] = {
      {"", "wss://loggregator.test:443/loggregator", "wss://doppler.test:443/loggregator"},
      {"", "wss://logs.test:443", "wss://logs.test:443"},
      {"wss://doppler.own:443", "wss://loggregator.test:443", "wss://doppler.own:443"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    writeFile({{"DopplerEndPoint", c.doppler}, {"LoggregatorEndPoint", c.loggregator}});
    // A new adapter per case is needed, because one that has loaded would go on answering from the
    // previous file.
    EXPECT_EQ(adapter()->DopplerEndpoint(), c.want) << c.loggregator;
  }
}

TEST_F(CFFixture, TokenClaimsAreDecodedFromTheAccessToken) {
  const std::string claims = R"({"user_name":"dev@test","email":"dev@mail.test","user_id":"u-1"})";
  struct Case {
    const char* name;
    std::string token;
    std::string user, email, guid;
  };
  // The last case holds a valid user name beside a numeric user_id: one claim of a wrong type
  // empties all three. A token without its type prefix yields no claims either.
  const Case cases[] = {
      {"bearer token", MakeToken(claims), "dev@test", "dev@mail.test", "u-1"},
      {"no type prefix", MakeToken(claims, ""), "", "", ""},
      {"undecodable", "bearer garbage", "", "", ""},
      {"claim of wrong type", MakeToken(R"({"user_name":"dev","user_id":7})"), "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile({{"AccessToken", c.token}});
    auto cf = adapter();
    // Holds for the undecodable token as well, since being logged in means only that the token is
    // not empty.
    EXPECT_TRUE(cf->IsLoggedIn());
    EXPECT_EQ(cf->UAAToken(), c.token);
    EXPECT_EQ(cf->Username(), c.user);
    EXPECT_EQ(cf->UserEmail(), c.email);
    EXPECT_EQ(cf->UserGUID(), c.guid);
  }
}

TEST_F(CFFixture, ReservedRoutePortsSurviveOtherWritesButNotSetOrganizationFields) {
  writeFile({{"OrganizationFields",
              {{"GUID", "org-1"},
               {"Name", "org"},
               {"QuotaDefinition",
                {{"guid", "q-1"},
                 {"name", "default"},
                 {"memory_limit", 10240},
                 {"instance_memory_limit", -1},
                 {"total_routes", 1000},
                 {"total_services", 100},
                 {"non_basic_services_allowed", true},
                 {"app_instance_limit", 50},
                 {"total_reserved_route_ports", 5}}}}}});
  auto cf = adapter();
  auto org = cf->OrganizationFields();
  EXPECT_EQ(org.QuotaDefinition.GUID, "q-1");
  EXPECT_EQ(org.QuotaDefinition.MemoryLimitInMB, 10240);
  // Negative limits pass through as they are.
  EXPECT_EQ(org.QuotaDefinition.InstanceMemoryLimitInMB, -1);
  EXPECT_EQ(org.QuotaDefinition.RoutesLimit, 1000);
  EXPECT_EQ(org.QuotaDefinition.ServicesLimit, 100);
  EXPECT_TRUE(org.QuotaDefinition.NonBasicServicesAllowed);
  EXPECT_EQ(org.QuotaDefinition.AppInstanceLimit, 50);

  // Changes an unrelated member, yet the whole record is written. The port count, held as text in
  // the record, must come back as the number 5.
  cf->SetTrace("true");
  auto quota = ordered_json::parse(ReadText(path))["OrganizationFields"]["QuotaDefinition"];
  EXPECT_EQ(quota["total_reserved_route_ports"], 5);

  // With the GUID emptied, two of the nine quota keys are left out: "guid" as empty, and the
  // reserved ports because OrganizationFields did not carry them. Seven remain.
  org.QuotaDefinition.GUID = "";
  cf->SetOrganizationFields(org);
  quota = ordered_json::parse(ReadText(path))["OrganizationFields"]["QuotaDefinition"];
  std::vector<std::string> keys;
  // ordered_json iterates in the file's order, so the comparison checks the order of the keys as
  // well as their presence.
  for (auto& [k, v] : quota.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "memory_limit", "instance_memory_limit",
                                            "total_routes", "total_services",
                                            "non_basic_services_allowed", "app_instance_limit"}));
  EXPECT_EQ(quota["app_instance_limit"], 50);
}

// A signed-in session as the host writes it, every member in the file's order.
ordered_json signedInSession() {
  // Starting from the full default text puts the members where the store writes them. A rewrite
  // then changes values only, and tests can compare dump(2) with the file's text.
  auto doc = ordered_json::parse(kDefaultCFFile);
  doc["Target"] = "https://api.test";
  doc["APIVersion"] = "2.150.0";
  doc["AccessToken"] = "bearer old";
  doc["RefreshToken"] = "r-old";
  doc["OrganizationFields"]["GUID"] = "org-guid";
  doc["OrganizationFields"]["Name"] = "org";
  doc["SpaceFields"]["GUID"] = "space-guid";
  doc["SpaceFields"]["Name"] = "dev";
  return doc;
}

// A session cut short by a crashed writer, or left with a stray comma, is the
// host's to mend: it is read as no session and never replaced, not even by a
// setter.
TEST_F(CFFixture, ContentThatIsNotASessionIsLeftAlone) {
  const std::string session = signedInSession().dump(2);
  // The dump ends in a newline and a brace. Cutting these two characters and adding a comma before
  // them leaves a trailing comma, which is not valid JSON.
  const std::string withComma = session.substr(0, session.size() - 2) + ",\n}";
  // The first two do not parse; the last two parse but are not objects. All four must behave
  // alike: silent when read, reported when a setter tries to save.
  const std::string cases[] = {withComma, session.substr(0, session.size() / 2), "[1, 2]",
                               "\"session\""};
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    errors.clear();
    WriteText(path, content);
    auto cf = adapter();
    EXPECT_FALSE(cf->IsLoggedIn());
    EXPECT_EQ(cf->APIEndpoint(), "");
    EXPECT_FALSE(cf->HasSpace());
    EXPECT_EQ(ReadText(path), content);
    EXPECT_TRUE(errors.empty());

    // The setter changes the record, but the save sees the damage noted by the load and reports it
    // instead of writing.
    cf->SetUAAToken("bearer new");
    EXPECT_EQ(ReadText(path), content);
    ASSERT_EQ(errors.size(), 1u);  // the change could not be saved
    EXPECT_EQ(cf->UAAToken(), "bearer new");
  }
}

// A session file past the bounds (nested too deep, too large) or something
// other than a regular file goes to the error handler at the first read, as
// an unreadable file does, and is never rewritten, not even by a renewal.
TEST_F(CFFixture, FilePastTheBoundsIsReportedAndNeverRewritten) {
  auto deep = signedInSession();
  ordered_json inner = ordered_json::array();
  // The innermost array, its 600 wrappers and the root object make 602 levels, well past the limit
  // of 512.
  for (int i = 0; i < 600; ++i) inner = ordered_json::array({inner});
  deep["Deep"] = inner;
  auto large = signedInSession();
  // The padding alone is as long as the bound, so the members around it carry the file over.
  large["Padding"] = std::string(kMaxConfigFileBytes, 'p');
  struct Case {
    const char* name;
    std::string content;  // empty: a FIFO
    std::string error;
  };
  const Case cases[] = {
      {"deep", deep.dump(2), "invalid JSON in " + path + ": nested deeper than 512 levels"},
      {"large", large.dump(2),
       "read " + path + ": larger than " + std::to_string(kMaxConfigFileBytes) + " bytes"},
      {"fifo", "", "read " + path + ": not a regular file"},
  };
  for (const Case& c : cases) {
    errors.clear();
    // mkfifo fails on a path that exists, so the previous case's file has to go. It does not make
    // parent directories either, hence the next line.
    std::filesystem::remove(path);
    std::filesystem::create_directories(dir);
    if (c.content.empty()) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      WriteText(path, c.content);
    }
    auto cf = adapter();
    EXPECT_FALSE(cf->IsLoggedIn()) << c.name;
    // Unlike malformed content, these failures are reported by the load itself, once.
    EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.name;

    cf->SetUAATokens("bearer new", "r-new");
    // The setter reports the failure kept from the load, so the same message appears a second
    // time.
    EXPECT_EQ(errors, (std::vector<std::string>{c.error, c.error})) << c.name;
    if (c.content.empty()) {
      struct stat st {};
      // Only the type is checked: opening a FIFO for reading would block while nothing has it open
      // for writing.
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name;
    } else {
      EXPECT_EQ(ReadText(path), c.content) << c.name;
    }
  }
}

TEST_F(CFFixture, BlankContentIsReplacedWithANewFile) {
  // An empty file and one of white space only are treated alike: there is nothing in them to lose,
  // so the first getter replaces them.
  for (const std::string content : {"", " \n\t"}) {
    WriteText(path, content);
    auto cf = adapter();
    EXPECT_EQ(cf->APIEndpoint(), "");
    auto written = ordered_json::parse(ReadText(path));
    EXPECT_EQ(written["ConfigVersion"], 3);
    EXPECT_EQ(written["UAAOAuthClient"], "cf");
    EXPECT_TRUE(written["PluginRepos"].is_null());  // the file existed when the store was made
  }
  EXPECT_TRUE(errors.empty());
}

// A token renewal rewrites two members and gives back everything else the
// file held, members this store has never heard of included, in place.
TEST_F(CFFixture, RewriteKeepsUnknownMembersInPlace) {
  auto before = signedInSession();
  // Unknown members are placed at the start, in the middle (after AccessToken) and at the end of
  // the file, since keeping them includes keeping their positions.
  ordered_json doc = {{"HostFirst", "kept"}};
  for (auto& [k, v] : before.items()) {
    doc[k] = v;
    if (k == "AccessToken") doc["AccessTokenExpiry"] = 1700000000;
  }
  doc["Future"] = {{"nested", {1, 2}}};
  // Taken only after the last top-level member was added. ordered_json keeps its members in a
  // vector, so adding another to doc could leave this reference dangling; the assignments below
  // replace members that exist already.
  auto& org = doc["OrganizationFields"];
  org["Status"] = "active";
  org["QuotaDefinition"]["total_private_domains"] = -1;
  org["QuotaDefinition"]["guid"] = "q-1";
  doc["SpaceFields"] = {
      {"GUID", "space-guid"}, {"Role", "dev"}, {"Name", "dev"}, {"AllowSSH", false}};
  // An unknown member inside an array element, to show that the merge reaches into lists too.
  doc["PluginRepos"][0]["Trusted"] = true;
  // "guid" written where the store writes it: first.
  auto quota = org["QuotaDefinition"];
  org["QuotaDefinition"] = {{"guid", "q-1"}};
  // A new key is appended at the end, so copying the others after "guid" leaves it first and keeps
  // their order.
  for (auto& [k, v] : quota.items()) {
    if (k != "guid") org["QuotaDefinition"][k] = v;
  }
  const std::string text = doc.dump(2);
  WriteText(path, text);

  auto cf = adapter();
  EXPECT_EQ(cf->UAAToken(), "bearer old");
  EXPECT_EQ(ReadText(path), text);  // reading writes nothing
  cf->SetUAAToken("bearer new");
  // A second save in a row: it must start from a document that still holds the unknown members
  // after the first.
  cf->SetUAARefreshToken("r-new");

  auto want = doc;
  want["AccessToken"] = "bearer new";
  want["RefreshToken"] = "r-new";
  EXPECT_EQ(ReadText(path), want.dump(2));
  EXPECT_TRUE(errors.empty());

  // Members it does model follow the record; the unknown ones still stay.
  cf->SetSpaceFields({"s2", "prod", true});
  // The quota given is empty, so its GUID is too: "guid", a modelled member, leaves the file,
  // while the unknown total_private_domains beside it stays.
  cf->SetOrganizationFields({"org-2", "other", {}});
  auto written = ordered_json::parse(ReadText(path));
  EXPECT_EQ(written["SpaceFields"],
            (ordered_json{{"GUID", "s2"}, {"Role", "dev"}, {"Name", "prod"}, {"AllowSSH", true}}));
  EXPECT_EQ(written["OrganizationFields"]["Status"], "active");
  EXPECT_FALSE(written["OrganizationFields"]["QuotaDefinition"].contains("guid"));
  EXPECT_EQ(written["OrganizationFields"]["QuotaDefinition"]["total_private_domains"], -1);
  EXPECT_EQ(written["HostFirst"], "kept");
  EXPECT_EQ(written["PluginRepos"][0]["Trusted"], true);
}

// Numbers the session does not model keep their text through a rewrite,
// however the library would write their value.
TEST_F(CFFixture, RewriteKeepsTheTextOfUnknownNumbers) {
  // Written as raw text because passing these through the library would already change them: 1.50
  // would be dumped as 1.5. The line breaks and the indentation match those of dump(2).
  const std::string numbers = R"(  "Big": 123456789012345678901234567890,
  "NegativeZero": -0,
  "Exponent": 1E2,
  "Padded": [
    1.50,
    2.0e-3,
    7
  ],
)";
  std::string text = signedInSession().dump(2);
  // Position 2 is just after the opening brace and its newline, so the block becomes the first
  // members; its closing comma joins it to ConfigVersion.
  text.insert(2, numbers);
  WriteText(path, text);

  auto cf = adapter();
  cf->SetUAAToken("bearer new");
  std::string want = text;
  // The expected text is made by replacing the ten characters of "bearer old" in place. Parsing
  // and dumping it would lose the number texts under test.
  want.replace(want.find("bearer old"), 10, "bearer new");
  EXPECT_EQ(ReadText(path), want);
  EXPECT_TRUE(errors.empty());
}

// A member of an unexpected type reads as unset; the rest of the session
// holds, and the file keeps that member as it is until a setter replaces it.
TEST_F(CFFixture, MemberOfUnexpectedTypeStaysUntilSet) {
  auto doc = signedInSession();
  // The mismatches cover a number for a text, a text for a flag, a text for an object, a text for
  // a number, and a list whose elements are wrong in different ways.
  doc["Target"] = 42;
  doc["SSLDisabled"] = "yes";
  doc["SpaceFields"] = "dev";
  doc["OrganizationFields"]["QuotaDefinition"]["total_reserved_route_ports"] = "many";
  doc["PluginRepos"] = {7, {{"Name", "x"}, {"URL", false}}};
  const std::string text = doc.dump(2);
  WriteText(path, text);

  auto cf = adapter();
  EXPECT_TRUE(cf->IsLoggedIn());
  EXPECT_EQ(cf->APIEndpoint(), "");
  EXPECT_FALSE(cf->IsSSLDisabled());
  EXPECT_FALSE(cf->HasSpace());
  // The bad port count sits inside the organisation, yet the GUID and the name around it are still
  // read.
  EXPECT_TRUE(cf->HasOrganization());
  EXPECT_EQ(ReadText(path), text);
  EXPECT_TRUE(errors.empty());

  // This save writes the record with Target unset, but the file must keep 42 there, because nobody
  // has set that member since it was read.
  cf->SetUAAToken("bearer new");
  auto want = doc;
  want["AccessToken"] = "bearer new";
  EXPECT_EQ(ReadText(path), want.dump(2));

  cf->SetAPIEndpoint("https://api.other");
  // The text "dev" gives way to a whole object, while SSLDisabled, which no setter touched, keeps
  // its "yes".
  cf->SetSpaceFields({"s", "prod", false});
  auto written = ordered_json::parse(ReadText(path));
  EXPECT_EQ(written["Target"], "https://api.other");
  EXPECT_EQ(written["SpaceFields"],
            (ordered_json{{"GUID", "s"}, {"Name", "prod"}, {"AllowSSH", false}}));
  EXPECT_EQ(written["SSLDisabled"], "yes");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CFFixture, UnwritableLocationGoesToTheHandler) {
  // A regular file takes the place of a parent directory, so the session's directory cannot be
  // made and both loading and saving fail.
  WriteText(tmp / "home/.nimbra", "a file where the directory should be");
  auto cf = adapter();
  EXPECT_FALSE(cf->IsLoggedIn());
  // One error comes from the load, which the getter starts; the setter below adds one for its
  // save.
  ASSERT_EQ(errors.size(), 1u);
  cf->SetUAAToken("bearer new");
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(cf->UAAToken(), "bearer new");  // the change stays in memory
}

// File access that denies reading, as a file of another user would.
struct DeniedPersistor : CFConfigPersistor {
  // Counts the saves, to tell a refused write from one that was tried.
  int saves = 0;
  // The store asks this when it is made; true keeps the community repository out of its defaults.
  bool Exists() override { return true; }
  Status Load(ordered_json&) override {
    // The kind decides the outcome: for PermissionDenied the load returns the error but does not
    // mark the file as damaged, so later saves are still tried.
    return Error("open config.json: permission denied", Error::Kind::PermissionDenied);
  }
  Status Save(const ordered_json&) override {
    ++saves;
    return std::nullopt;
  }
};

TEST(CFConfigStore, PermissionDeniedIsReportedAndNothingIsWritten) {
  auto persistor = std::make_shared<DeniedPersistor>();
  std::vector<std::string> errors;
  auto cf = createCFConfigAdapterFromPersistor(
      persistor, [&](const Error& e) { errors.push_back(e.Message()); });
  EXPECT_EQ(cf->UAAToken(), "");
  EXPECT_EQ(errors, std::vector<std::string>{"open config.json: permission denied"});
  // A missing file would have been filled with defaults at this point; a denied one is not.
  EXPECT_EQ(persistor->saves, 0);
  cf->SetAPIEndpoint("https://api.test");  // still usable
  EXPECT_EQ(persistor->saves, 1);
  EXPECT_EQ(cf->APIEndpoint(), "https://api.test");
}

TEST_F(CFFixture, ReloadSeesChangesOfOtherProcesses) {
  writeFile({{"AccessToken", "bearer one"}});
  auto cf = adapter();
  EXPECT_EQ(cf->UAAToken(), "bearer one");
  writeFile({{"AccessToken", "bearer two"}});
  // The record is loaded once per store, so the change on disk stays unseen until the reload.
  EXPECT_EQ(cf->UAAToken(), "bearer one");
  cf->ReloadCF();
  EXPECT_EQ(cf->UAAToken(), "bearer two");
}

TEST_F(CFFixture, ClearSessionKeepsEndpoints) {
  writeFile({{"Target", "https://api.test"},
             {"APIVersion", "2"},
             {"AccessToken", "bearer a"},
             {"RefreshToken", "r"},
             {"OrganizationFields", {{"GUID", "o"}, {"Name", "org"}}},
             {"SpaceFields", {{"GUID", "s"}, {"Name", "dev"}}}});
  auto cf = adapter();
  // This is the adapter's first operation, so the file is loaded before it is cleared. That is how
  // the endpoints survive the save.
  cf->ClearSession();
  EXPECT_TRUE(cf->HasAPIEndpoint());
  EXPECT_FALSE(cf->IsLoggedIn());
  EXPECT_EQ(cf->UAARefreshToken(), "");
  EXPECT_FALSE(cf->HasOrganization());
  EXPECT_FALSE(cf->HasSpace());
  // A second adapter reads the file, which shows that the sign-out was saved and not only made in
  // memory.
  auto fresh = adapter();
  EXPECT_EQ(fresh->UAAToken(), "");
  EXPECT_EQ(fresh->APIEndpoint(), "https://api.test");
}

// The session of user u-1 at a login server of its own, as a command reads
// it at its start.
ordered_json sessionOfUser1() {
  auto doc = signedInSession();
  doc["AuthorizationEndpoint"] = "https://login.test";
  doc["UaaEndpoint"] = "https://uaa.test";
  // The "jti" claim gives each token of the same user a different text, so that a renewed token
  // can be told from the one it replaces.
  doc["AccessToken"] = MakeToken(R"({"user_id":"u-1","user_name":"dev","jti":"1"})");
  return doc;
}

// Another process rewrites the session file while a command runs: with the
// pair of a renewal of the same login, or with another login (another cloud,
// login server or user, or none at all). Only the same login's pair is taken,
// and only a file of the same login takes the command's renewed pair; the
// user is the one the token's GUID names, whatever its name.
TEST_F(CFFixture, RenewalsKeepToTheirOwnLogin) {
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> rewrite;  // the other process's session
    // Decides both expectations: whether the other process's pair is taken, and whether the file
    // accepts the renewed one.
    bool sameLogin;
  };
  // The renamed user and the namesake form a pair: the first keeps user_id "u-1" under a new name,
  // the second has "u-2" under the old one, so only the GUID can tell them apart. The opaque token
  // names no user, which does not match a record that names u-1.
  const Case cases[] = {
      {"the same login renewed",
       [](ordered_json& f) {
         f["AccessToken"] = MakeToken(R"({"user_id":"u-1","user_name":"dev","jti":"2"})");
       },
       true},
      {"the same user renamed",
       [](ordered_json& f) {
         f["AccessToken"] = MakeToken(R"({"user_id":"u-1","user_name":"dev-2","jti":"2"})");
       },
       true},
      {"another cloud",
       [](ordered_json& f) {
         f["Target"] = "https://api.other.test";
         f["AuthorizationEndpoint"] = "https://login.other.test";
         f["UaaEndpoint"] = "https://uaa.other.test";
       },
       false},
      {"another target", [](ordered_json& f) { f["Target"] = "https://api.other.test"; }, false},
      {"another login server",
       [](ordered_json& f) { f["AuthorizationEndpoint"] = "https://login.other.test"; }, false},
      {"another UAA", [](ordered_json& f) { f["UaaEndpoint"] = "https://uaa.other.test"; }, false},
      {"another user of the same name",
       [](ordered_json& f) {
         f["AccessToken"] = MakeToken(R"({"user_id":"u-2","user_name":"dev","jti":"2"})");
       },
       false},
      {"a token that names no user", [](ordered_json& f) { f["AccessToken"] = "bearer opaque"; },
       false},
      {"signed out",
       [](ordered_json& f) {
         f["AccessToken"] = "";
         f["RefreshToken"] = "";
       },
       false},
  };
  const std::string renewed = MakeToken(R"({"user_id":"u-1","user_name":"dev","jti":"3"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    const ordered_json mine = sessionOfUser1();
    WriteText(path, mine.dump(2));
    auto cf = adapter();
    // This getter loads the record. Without it, the first read would come after the rewrite below
    // and the adapter would start from the other process's session.
    ASSERT_EQ(cf->UAAToken(), mine["AccessToken"]);  // read at the command's start
    ordered_json other = mine;
    // Set before the rewrite, so a refused case differs in its refresh token as well, and the
    // refusal cannot be put down to an unchanged pair. The signed-out case then empties it.
    other["RefreshToken"] = "r-other";
    c.rewrite(other);
    const std::string otherText = other.dump(2);
    WriteText(path, otherText);

    EXPECT_EQ(cf->TakeNewerUAATokens(), c.sameLogin);
    const ordered_json& held = c.sameLogin ? other : mine;
    EXPECT_EQ(cf->UAAToken(), held["AccessToken"]);
    EXPECT_EQ(cf->UAARefreshToken(), held["RefreshToken"]);

    cf->SetRenewedUAATokens(renewed, "r-new");
    // The record takes the renewed pair in every case, even where the file refuses it.
    EXPECT_EQ(cf->UAAToken(), renewed);  // the command goes on with its pair
    EXPECT_EQ(cf->UAARefreshToken(), "r-new");
    if (c.sameLogin) {
      // Built on the other process's session, not on the one read at the start: only the two
      // tokens may differ from what that process wrote.
      ordered_json want = other;
      want["AccessToken"] = renewed;
      want["RefreshToken"] = "r-new";
      EXPECT_EQ(ReadText(path), want.dump(2));
    } else {
      EXPECT_EQ(ReadText(path), otherText);
    }
    // Finding another login in the file is an expected outcome, so nothing is reported.
    EXPECT_TRUE(errors.empty());
  }
}

// A session file that cannot be read again names no login: a renewal's pair
// stays in memory and the file as it is. A failure to read it is reported
// as a failed save would be.
TEST_F(CFFixture, RenewalLeavesAFileItCannotReadAgain) {
  const std::string session = sessionOfUser1().dump(2);
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: the file is gone
    // The version 2 file can be read and merely names no login of this format, so leaving it alone
    // is no failure. The other three cannot be read as a session file and are reported.
    bool reported;
  };
  const Case cases[] = {
      {"cut short", session.substr(0, session.size() / 2), true},
      {"not an object", "[1, 2]", true},
      {"gone", std::nullopt, true},
      {"another format version", R"({"ConfigVersion": 2, "AccessToken": "bearer x"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    WriteText(path, session);
    auto cf = adapter();
    // Loads the good session first, so the store has no damage noted and the failure met later
    // comes from reading again.
    ASSERT_TRUE(cf->IsLoggedIn());
    std::filesystem::remove(path);
    if (c.content) WriteText(path, *c.content);

    EXPECT_FALSE(cf->TakeNewerUAATokens());
    cf->SetRenewedUAATokens("bearer new", "r-new");

    EXPECT_EQ(cf->UAAToken(), "bearer new");
    // TakeNewerUAATokens fails on the same file without telling the handler, so the single error
    // comes from the renewal.
    EXPECT_EQ(errors.size(), c.reported ? 1u : 0u);
    if (c.content) {
      EXPECT_EQ(ReadText(path), *c.content);
    } else {
      // A missing file is created when a store first loads, but a renewal does not bring back one
      // that has gone since.
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

// A renewal whose longer token would carry the session file past the bound
// that every reading applies is refused: reported, the file left byte for
// byte, the pair kept in memory. A pair that fits is written.
TEST_F(CFFixture, RenewalPastTheFileBoundIsRefused) {
  ordered_json doc = sessionOfUser1();
  doc["Padding"] = "";
  // The size with empty padding. Each "p" adds one byte, so the padding below brings the text to
  // exactly 100 bytes under the bound.
  const size_t frame = doc.dump(2).size();
  doc["Padding"] = std::string(kMaxConfigFileBytes - 100 - frame, 'p');
  const std::string text = doc.dump(2);
  const std::string sameLength = doc["AccessToken"].get<std::string>();
  struct Case {
    const char* name;
    std::string access;
    bool written;
  };
  // "r-new" is as long as "r-old", so only the access token changes the size. The first case stays
  // 100 bytes under the bound; the second, 200 bytes longer, ends 100 bytes over it.
  const Case cases[] = {
      {"as long as the old one", std::string(sameLength.size(), 't'), true},
      {"200 bytes longer", std::string(sameLength.size() + 200, 't'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    WriteText(path, text);
    auto cf = adapter();
    ASSERT_TRUE(cf->IsLoggedIn());

    // The new tokens name no user, which does not matter: the file is compared with the record's
    // old token before the record takes the pair.
    cf->SetRenewedUAATokens(c.access, "r-new");

    EXPECT_EQ(cf->UAAToken(), c.access);
    if (c.written) {
      EXPECT_TRUE(errors.empty());
      ordered_json want = doc;
      want["AccessToken"] = c.access;
      want["RefreshToken"] = "r-new";
      EXPECT_EQ(ReadText(path), want.dump(2));
    } else {
      // Exactly one message is expected, about writing: the file itself is within the bound and
      // can be read again without trouble.
      EXPECT_EQ(errors, std::vector<std::string>{"write " + path + ": larger than " +
                                                 std::to_string(kMaxConfigFileBytes) + " bytes"});
      EXPECT_EQ(ReadText(path), text);
    }
  }
}

}  // namespace
}  // namespace sdk::configuration
