// The one codec reads the host file, the session file and the token replies,
// each by its own rules: what a user sees of each (the record, the failure,
// the file after a rewrite) is pinned here row by row.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/authentication/authentication.h"
#include "sdk/codec/record_codec.h"
#include "sdk/configuration/cf_config.h"
#include "sdk/configuration/host_config.h"
#include "sdk/configuration/persistor.h"
#include "sdk/configuration/testing.h"
#include "sdk/rest/transport.h"

namespace sdk::codec {
namespace {

using Json = nlohmann::ordered_json;
using sdk::testing::ReadText;
using sdk::testing::ScopedTempDir;
using sdk::testing::WriteText;

// Picks the reader for a row; the three differ in whether a mismatch is reported, passed over
// silently or fails the whole read.
enum class Source { HostFile, SessionFile, TokenReply };

// Plays the identity server: every request gets the one reply.
class TokenServer : public rest::Transport {
 public:
  explicit TokenServer(std::string body) : body_(std::move(body)) {}

  // The request is ignored and the status is a constant 200, so an exchange that fails does so
  // because of the body under test.
  Result<rest::Reply> Send(const rest::Request&) override {
    rest::Response reply;
    reply.StatusCode = 200;
    reply.Header = {{"Content-Type", "application/json"}};
    reply.Body = body_;
    return rest::Reply{reply, std::nullopt};
  }

 private:
  std::string body_;
};

// What one reader saw. rewrite stays empty for a token reply, which has no file of its own to
// write back.
struct Outcome {
  Json record;  // the record as read, in its file form
  std::string error;
  std::string rewrite;  // the file after one setter, compact
};

// Writes the body to a fresh directory, reads it through hostConfigRepository, then makes one
// change and reads the file back. The order matters: record has to be taken before SetLocale, or
// it would show the new locale instead of what the body gave.
Outcome ReadHostFile(const std::string& body) {
  ScopedTempDir dir;
  const std::string path = dir / "config.json";
  WriteText(path, body);
  Outcome out;
  configuration::hostConfigRepository host(std::make_shared<configuration::DiskPersistor>(path),
                                           [&](const Error& e) {
                                             // Keeping the first message, even if the callback
                                             // runs again, lets a row pin which mismatch is met
                                             // first.
                                             if (out.error.empty()) out.error = e.Message();
                                           });
  out.record = host.Read([](const configuration::HostConfigData& d) { return ToJson(d); });
  // One setter is enough to make the repository write the whole record to disk, which shows what
  // happens to members the record skipped or does not know.
  host.SetLocale("fr_FR");
  // Parsing and dumping removes the file's layout but keeps member order, since Json is the
  // ordered variant; a row can therefore pin where each member lands.
  out.rewrite = Json::parse(ReadText(path)).dump();
  return out;
}

// Same course as ReadHostFile, for the session store. A reported failure would still land in
// error, so the empty error expected by the session rows proves that mismatches there are silent.
Outcome ReadSessionFile(const std::string& body) {
  ScopedTempDir dir;
  const std::string path = dir / ".cf/config.json";
  WriteText(path, body);
  Outcome out;
  configuration::CFConfigStore store(configuration::NewCFConfigDiskPersistor(path),
                                     [&](const Error& e) {
                                       if (out.error.empty()) out.error = e.Message();
                                     });
  out.record = store.Read([](const configuration::CFConfigData& d) { return ToJson(d); });
  // Update changes the record and the store writes it out; a skipped value must survive this, so
  // an SSLDisabled of "yes" reads as false yet is still "yes" in the file afterwards.
  store.Update([](configuration::CFConfigData& d) { d.Locale = "fr_FR"; });
  out.rewrite = Json::parse(ReadText(path)).dump();
  return out;
}

// A token reply is read, never rewritten: the record is the tokens the
// exchange stored in the host file.
Outcome ReadTokenReply(const std::string& body) {
  ScopedTempDir dir;
  const std::string cfPath = dir / ".cf/config.json";
  const std::string nbPath = dir / "config.json";
  WriteText(cfPath, R"({"ConfigVersion": 3, "Target": "https://api.eu-gb.nimbra.cloud"})");
  // These old tokens are the evidence for a failed exchange: a row whose reply is refused expects
  // bearer OLD to be still in the file.
  WriteText(nbPath, R"({"IAMToken": "bearer OLD", "IAMRefreshToken": "R0"})");
  // Errors from the two configuration files are dropped, because only the outcome of the exchange
  // belongs in error.
  auto config = configuration::NewCoreConfigFromPath(cfPath, nbPath, [](const Error&) {});
  TokenServer server(body);
  rest::Client client;
  // The client gets a bare pointer to server, which is a local declared before it and so outlives
  // it.
  client.HTTPClient = &server;
  Outcome out;
  // The key can be anything, as TokenServer does not look at the request. A true Status is a
  // failure and its text becomes error.
  if (Status err = authentication::NewIAMAuthRepository(*config, client)->AuthenticateAPIKey("k")) {
    out.error = err->Message();
  }
  // Read from the file and not from config, so that a token held in memory but not saved would be
  // noticed. With access_token A and token_type Bearer the file has IAMToken "Bearer A"; a null
  // refresh_token overwrites R0 with empty text.
  out.record = Json::parse(ReadText(nbPath));
  return out;
}

// Runs each row through its source's reader and compares record, error and rewritten file. With
// the rows in one table, a codec change made for one source shows up when it alters another.
TEST(CodecSources, EachSourceKeepsItsOwnRules) {
  // record need not be complete: only the members it names are compared, but each of those in
  // full, nested objects included. error and rewrite are compared as whole texts.
  struct Row {
    const char* design;
    Source source;
    std::string body;
    std::string record;   // members the record must hold (a JSON object)
    std::string error;    // the failure reported, "" for none
    std::string rewrite;  // the file after one setter; "" where no rewrite applies
  };
  // Adjacent raw literals are joined by the compiler, so a long expected text is one line without
  // spaces, as dump writes it. The integer rows sit just past a width: 2147483648 is one above the
  // 32-bit signed maximum, so HTTPTimeout reads 0 while the file keeps the number, and 4294967296
  // is 2 to the 32nd, too wide for total_routes but stored in memory_limit. The text "10" for
  // total_reserved_route_ports is taken as the number 10 and rewritten as such, whereas the text
  // "yes" for SSLDisabled is skipped.
  const std::vector<Row> rows = {
      // ---- host file: every mismatch reported in the host's wording, the
      // skipped value left in the file until set.
      {"host: null keeps the default and is written as the record holds it", Source::HostFile,
       R"({"Region": null, "HTTPTimeout": null, "Account": null, "PluginRepos": null})",
       R"({"Region": "", "HTTPTimeout": 0, "PluginRepos": null})", "",
       R"({"Region":"","IAMToken":"","IAMRefreshToken":"","Account":{"GUID":"","Name":"","Owner":""},)"
       R"("PluginRepos":null,"Locale":"fr_FR","Trace":"","ColorEnabled":"","HTTPTimeout":0,)"
       R"("CLIInfoEndpoint":"","CheckCLIVersionDisabled":false,"UsageStatsDisabled":false})"},
      {"host: wrong types are skipped and kept as the file has them; the first in record order "
       "is reported, naming the nested record",
       Source::HostFile,
       R"({"Region": "eu-de", "HTTPTimeout": "soon", "Account": {"GUID": 7, "Name": "n"}})",
       R"({"Region": "eu-de", "HTTPTimeout": 0, "Account": {"GUID": "", "Name": "n", "Owner": ""}})",
       "json: cannot unmarshal number 7 into field Account.GUID of type string",
       R"({"Region":"eu-de","IAMToken":"","IAMRefreshToken":"","Account":{"GUID":7,"Name":"n",)"
       R"("Owner":""},"PluginRepos":null,"Locale":"fr_FR","Trace":"","ColorEnabled":"",)"
       R"("HTTPTimeout":"soon","CLIInfoEndpoint":"","CheckCLIVersionDisabled":false,)"
       R"("UsageStatsDisabled":false})"},
      {"host: a list entry's mismatch names the list's record", Source::HostFile,
       R"({"PluginRepos": [{"Name": 1, "URL": "u"}, 5]})",
       R"({"PluginRepos": [{"Name": "", "URL": "u"}, {"Name": "", "URL": ""}]})",
       "json: cannot unmarshal number 1 into field HostConfigData.Name of type string",
       R"({"Region":"","IAMToken":"","IAMRefreshToken":"","Account":{"GUID":"","Name":"",)"
       R"("Owner":""},"PluginRepos":[{"Name":1,"URL":"u"},5],"Locale":"fr_FR","Trace":"",)"
       R"("ColorEnabled":"","HTTPTimeout":0,"CLIInfoEndpoint":"","CheckCLIVersionDisabled":false,)"
       R"("UsageStatsDisabled":false})"},
      {"host: an integer beyond 32 bits does not fit the timeout", Source::HostFile,
       R"({"HTTPTimeout": 2147483648, "Locale": "de_DE"})", R"({"HTTPTimeout": 0})",
       "json: cannot unmarshal number 2147483648 into field HostConfigData.HTTPTimeout of type int",
       R"({"Region":"","IAMToken":"","IAMRefreshToken":"","Account":{"GUID":"","Name":"",)"
       R"("Owner":""},"PluginRepos":null,"Locale":"fr_FR","Trace":"","ColorEnabled":"",)"
       R"("HTTPTimeout":2147483648,"CLIInfoEndpoint":"","CheckCLIVersionDisabled":false,)"
       R"("UsageStatsDisabled":false})"},
      {"host: unknown members survive in place, at every level", Source::HostFile,
       R"({"First": 1, "Region": "r", "Later": {"x": [1]}, "Account": {"GUID": "g", "Tier": "gold"},)"
       R"( "PluginRepos": [{"Name": "n", "URL": "u", "Mirror": true}]})",
       R"({"Region": "r", "Account": {"GUID": "g", "Name": "", "Owner": ""}})", "",
       R"({"First":1,"Region":"r","Later":{"x":[1]},"IAMToken":"","IAMRefreshToken":"",)"
       R"("Account":{"GUID":"g","Tier":"gold","Name":"","Owner":""},)"
       R"("PluginRepos":[{"Name":"n","URL":"u","Mirror":true}],"Locale":"fr_FR","Trace":"",)"
       R"("ColorEnabled":"","HTTPTimeout":0,"CLIInfoEndpoint":"","CheckCLIVersionDisabled":false,)"
       R"("UsageStatsDisabled":false})"},

      // ---- session file: a mismatch reads as unset and is not reported; the
      // quota's optional members are left out while empty.
      {"session: null keeps the value", Source::SessionFile,
       R"({"ConfigVersion": 3, "Target": null, "AsyncTimeout": null, "SpaceFields": null})",
       R"({"ConfigVersion": 3, "Target": "", "AsyncTimeout": 0, "UAAOAuthClient": "cf"})", "",
       R"({"ConfigVersion":3,"Target":"","APIVersion":"","AuthorizationEndpoint":"",)"
       R"("LoggregatorEndPoint":"","DopplerEndPoint":"","UaaEndpoint":"","RoutingAPIEndpoint":"",)"
       R"("AccessToken":"","UAAOAuthClient":"cf","UAAOAuthClientSecret":"","SSHOAuthClient":"",)"
       R"("RefreshToken":"","OrganizationFields":{"GUID":"","Name":"","QuotaDefinition":{"name":"",)"
       R"("memory_limit":0,"instance_memory_limit":0,"total_routes":0,"total_services":0,)"
       R"("non_basic_services_allowed":false,"app_instance_limit":0}},"SpaceFields":{"GUID":"",)"
       R"("Name":"","AllowSSH":false},"SSLDisabled":false,"AsyncTimeout":0,"Trace":"",)"
       R"("ColorEnabled":"","Locale":"fr_FR","PluginRepos":null,"MinCLIVersion":"",)"
       R"("MinRecommendedCLIVersion":""})"},
      {"session: a wrong type is skipped silently and kept as the file has it", Source::SessionFile,
       R"({"ConfigVersion": 3, "SSLDisabled": "yes", "SpaceFields": {"AllowSSH": 1, "Name": "dev"},)"
       R"( "OrganizationFields": {"QuotaDefinition": {"total_reserved_route_ports": "10",)"
       R"( "guid": "q"}}})",
       R"({"SSLDisabled": false, "SpaceFields": {"GUID": "", "Name": "dev", "AllowSSH": false},)"
       R"( "OrganizationFields": {"GUID": "", "Name": "", "QuotaDefinition": {"guid": "q",)"
       R"( "name": "", "memory_limit": 0, "instance_memory_limit": 0, "total_routes": 0,)"
       R"( "total_services": 0, "non_basic_services_allowed": false, "app_instance_limit": 0,)"
       R"( "total_reserved_route_ports": 10}}})",
       "",
       R"({"ConfigVersion":3,"Target":"","APIVersion":"","AuthorizationEndpoint":"",)"
       R"("LoggregatorEndPoint":"","DopplerEndPoint":"","UaaEndpoint":"","RoutingAPIEndpoint":"",)"
       R"("AccessToken":"","UAAOAuthClient":"cf","UAAOAuthClientSecret":"","SSHOAuthClient":"",)"
       R"("RefreshToken":"","OrganizationFields":{"GUID":"","Name":"","QuotaDefinition":{)"
       R"("guid":"q","name":"","memory_limit":0,"instance_memory_limit":0,"total_routes":0,)"
       R"("total_services":0,"non_basic_services_allowed":false,"app_instance_limit":0,)"
       R"("total_reserved_route_ports":10}},"SpaceFields":{"GUID":"","Name":"dev","AllowSSH":1},)"
       R"("SSLDisabled":"yes","AsyncTimeout":0,"Trace":"","ColorEnabled":"","Locale":"fr_FR",)"
       R"("PluginRepos":null,"MinCLIVersion":"","MinRecommendedCLIVersion":""})"},
      {"session: a negative or too large integer does not fit its width", Source::SessionFile,
       R"({"ConfigVersion": 3, "AsyncTimeout": -1, "OrganizationFields": {"QuotaDefinition":)"
       R"( {"total_routes": 4294967296, "memory_limit": 4294967296}}})",
       R"({"AsyncTimeout": 0, "OrganizationFields": {"GUID": "", "Name": "", "QuotaDefinition":)"
       R"( {"name": "", "memory_limit": 4294967296, "instance_memory_limit": 0, "total_routes": 0,)"
       R"( "total_services": 0, "non_basic_services_allowed": false, "app_instance_limit": 0}}})",
       "",
       R"({"ConfigVersion":3,"Target":"","APIVersion":"","AuthorizationEndpoint":"",)"
       R"("LoggregatorEndPoint":"","DopplerEndPoint":"","UaaEndpoint":"","RoutingAPIEndpoint":"",)"
       R"("AccessToken":"","UAAOAuthClient":"cf","UAAOAuthClientSecret":"","SSHOAuthClient":"",)"
       R"("RefreshToken":"","OrganizationFields":{"GUID":"","Name":"","QuotaDefinition":{"name":"",)"
       R"("memory_limit":4294967296,"instance_memory_limit":0,"total_routes":4294967296,)"
       R"("total_services":0,"non_basic_services_allowed":false,"app_instance_limit":0}},)"
       R"("SpaceFields":{"GUID":"","Name":"","AllowSSH":false},"SSLDisabled":false,)"
       R"("AsyncTimeout":-1,"Trace":"","ColorEnabled":"","Locale":"fr_FR","PluginRepos":null,)"
       R"("MinCLIVersion":"","MinRecommendedCLIVersion":""})"},
      {"session: unknown members survive in place, at every level", Source::SessionFile,
       R"({"Newer": "x", "ConfigVersion": 3, "SpaceFields": {"GUID": "s", "Color": "red"},)"
       R"( "OrganizationFields": {"QuotaDefinition": {"name": "q", "extra": [1]}}})",
       R"({"SpaceFields": {"GUID": "s", "Name": "", "AllowSSH": false}})", "",
       R"({"Newer":"x","ConfigVersion":3,"Target":"","APIVersion":"","AuthorizationEndpoint":"",)"
       R"("LoggregatorEndPoint":"","DopplerEndPoint":"","UaaEndpoint":"","RoutingAPIEndpoint":"",)"
       R"("AccessToken":"","UAAOAuthClient":"cf","UAAOAuthClientSecret":"","SSHOAuthClient":"",)"
       R"("RefreshToken":"","OrganizationFields":{"GUID":"","Name":"","QuotaDefinition":{"name":"q",)"
       R"("extra":[1],"memory_limit":0,"instance_memory_limit":0,"total_routes":0,)"
       R"("total_services":0,"non_basic_services_allowed":false,"app_instance_limit":0}},)"
       R"("SpaceFields":{"GUID":"s","Color":"red","Name":"","AllowSSH":false},"SSLDisabled":false,)"
       R"("AsyncTimeout":0,"Trace":"","ColorEnabled":"","Locale":"fr_FR","PluginRepos":null,)"
       R"("MinCLIVersion":"","MinRecommendedCLIVersion":""})"},

      // ---- token reply: read once, never rewritten; null at the top or a
      // member that is not a text fails the exchange and stores nothing.
      {"token: null members are empty, and a null reply does not fit", Source::TokenReply, "null",
       R"({"IAMToken": "bearer OLD", "IAMRefreshToken": "R0"})",
       "cannot read a token reply from a JSON null", ""},
      {"token: a null member leaves its text empty", Source::TokenReply,
       R"({"access_token": "A", "refresh_token": null, "uaa_token": "U", "token_type": "Bearer"})",
       R"({"IAMToken": "Bearer A", "IAMRefreshToken": ""})", "", ""},
      {"token: a member of another type fails the exchange", Source::TokenReply,
       R"({"access_token": "A", "refresh_token": ["R"], "token_type": "Bearer"})",
       R"({"IAMToken": "bearer OLD", "IAMRefreshToken": "R0"})",
       R"(token reply member "refresh_token" is not a text)", ""},
      {"token: an out-of-range integer where a text belongs is a wrong type", Source::TokenReply,
       R"({"access_token": 18446744073709551616, "token_type": "Bearer"})",
       R"({"IAMToken": "bearer OLD"})", R"(token reply member "access_token" is not a text)", ""},
      {"token: unknown members are ignored (a reply is never rewritten)", Source::TokenReply,
       R"({"access_token": "A", "expires_in": 3600, "scope": {"x": 1}, "token_type": "Bearer",)"
       R"( "refresh_token": "R"})",
       R"({"IAMToken": "Bearer A", "IAMRefreshToken": "R"})", "", ""},
  };

  for (const Row& row : rows) {
    // Adds the row's design text to each failure below, as the line numbers alone would be the
    // same for all rows.
    SCOPED_TRACE(row.design);
    Outcome got;
    // There is no default: a Source without a case would leave got.record null, and the contains
    // check below would fail on the first wanted member.
    switch (row.source) {
      case Source::HostFile:
        got = ReadHostFile(row.body);
        break;
      case Source::SessionFile:
        got = ReadSessionFile(row.body);
        break;
      case Source::TokenReply:
        got = ReadTokenReply(row.body);
        break;
    }
    // Kept in a named variable because items() refers to the value it is called on; calling it on
    // the parse result directly in the loop header could leave it dangling.
    const Json wanted = Json::parse(row.record);
    for (const auto& member : wanted.items()) {
      // Must come before the subscript: on a key that is absent, operator[] would insert a null
      // member. Being an ASSERT it also ends the test, so later rows do not run after such a
      // failure.
      ASSERT_TRUE(got.record.contains(member.key())) << member.key();
      // Comparing dumps is stricter than comparing values: 0 and 0.0 are equal as JSON numbers but
      // differ as text, and members of a nested object have to come in the same order.
      EXPECT_EQ(got.record[member.key()].dump(), member.value().dump()) << member.key();
    }
    EXPECT_EQ(got.error, row.error);
    // An empty rewrite marks a token row, for which there is no file to compare; the other rows
    // compare the whole file, so the place of unknown members counts too.
    if (!row.rewrite.empty()) {
      EXPECT_EQ(got.rewrite, row.rewrite);
    }
  }
}

}  // namespace
}  // namespace sdk::codec
