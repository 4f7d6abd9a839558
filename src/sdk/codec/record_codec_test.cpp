/*
 * Pins how a JSON reply becomes a record and how a record becomes text again. Decode merges a body
 * into the record it is given and returns a status that is true on failure, so the tests decode,
 * check the status and then compare members, often after seeding a value that must survive. A body
 * that is not JSON or breaks a limit leaves the record untouched, whereas a mismatched member is
 * passed over and the rest is still filled. Encode, EncodeIndented and Printed show the stored
 * state as compact JSON, four-space JSON and message text.
 */
#include "sdk/codec/record_codec.h"

#include "plugin/models/models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plugin::models {
namespace {

TEST(RecordDecode, FillsNestedRecordsListsMapsAndObjects) {
  CFEnvResponse env;
  auto status = Decode(R"({
    "staging_env_json": {"NIMBRA_REGION": "eu-gb"},
    "environment_json": {"Z_FIRST": "z", "OPENAPI_SPEC": 42, "A_LAST": {"deep": [1, null]}},
    "system_env_json": {"VCAP_SERVICES": {"db": [{"credentials": {"serverUrl": "https://db",
                                                                   "tokenEndpoint": "t"},
                                                  "tags": ["sql", "fast"]}]}},
    "application_env_json": {"VCAP_APPLICATION": {"limits": {"fds": 16384, "mem": 256},
                                                  "application_uris": ["app.example.test"],
                                                  "application_id": "id-1"}}
  })",
                       env);
  ASSERT_FALSE(status) << status->Message();
  EXPECT_EQ(env.StagingEnv.NimbraRegion, "eu-gb");
  EXPECT_EQ(env.RunningEnv.NimbraRegion, "");
  // An arbitrary value is held as it came, number included, in reply order.
  ASSERT_TRUE(env.EnvironmentJSON.is_object());
  EXPECT_EQ(env.EnvironmentJSON["OPENAPI_SPEC"], 42);
  // Z_FIRST sorts after both other keys, so finding it first shows that reply order is kept; a map
  // sorted by key would begin with A_LAST.
  EXPECT_EQ(env.EnvironmentJSON.begin().key(), "Z_FIRST");
  EXPECT_EQ(Encode(env.EnvironmentJSON),
            R"({"Z_FIRST":"z","OPENAPI_SPEC":42,"A_LAST":{"deep":[1,null]}})");
  const auto& db = env.SystemEnv.VcapServices.at("db");
  ASSERT_EQ(db.size(), 1u);
  EXPECT_EQ(db[0].Credentials.ServerURL, "https://db");
  EXPECT_EQ(db[0].Credentials.ToeknEndpoint, "t");
  EXPECT_EQ(db[0].Tags, (std::vector<std::string>{"sql", "fast"}));
  const VCAPAPP& app = env.ApplicationEnv.VCAPApplication;
  EXPECT_EQ(app.Limits.FDS, 16384);
  EXPECT_EQ(app.Limits.Mem, 256);
  EXPECT_EQ(app.ApplicationURIs, std::vector<std::string>{"app.example.test"});
  EXPECT_EQ(app.ApplicationID, "id-1");
}

TEST(RecordDecode, CloudFoundryPagesOfAppsAndSpaces) {
  CloudFoundryAppsAPIResponse apps;
  ASSERT_FALSE(Decode(R"({"total_results": 2, "total_pages": 1, "prev_url": null,
      "resources": [
        {"metadata": {"guid": "g1"}, "entity": {"name": "one", "state": "STARTED",
         "buildpack": null, "detected_buildpack": "node", "ports": [8080, 9090],
         "production": false, "enable_ssh": true, "docker_credentials_json":
         {"redacted_message": "[PRIVATE DATA HIDDEN]"}}},
        {"metadata": {"guid": "g2"}, "entity": {"name": "two", "state": "STOPPED"}}]})",
                      apps));
  EXPECT_EQ(apps.TotalResults, 2);
  ASSERT_EQ(apps.Resources.size(), 2u);
  EXPECT_EQ(apps.Resources[0].Metadata.GUID, "g1");
  EXPECT_EQ(apps.Resources[0].Entity.DetectedBuildpack, "node");
  EXPECT_EQ(apps.Resources[0].Entity.Ports, (std::vector<int64_t>{8080, 9090}));
  EXPECT_TRUE(apps.Resources[0].Entity.EnableSSH);
  EXPECT_EQ(apps.Resources[0].Entity.DockerCredentialsJSON.RedactedMessage,
            "[PRIVATE DATA HIDDEN]");
  EXPECT_EQ(apps.Resources[1].Entity.State, "STOPPED");

  GetSpaceGUIDResponse spaces;
  ASSERT_FALSE(Decode(R"({"total_results": 1, "resources": [{"metadata": {"guid": "s1"},
      "entity": {"name": "dev", "space_quota_definition_guid":
                 "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "allow_ssh": true}}]})",
                      spaces));
  ASSERT_EQ(spaces.Resources.size(), 1u);
  EXPECT_EQ(spaces.Resources[0].Entity.Name, "dev");
  EXPECT_EQ(spaces.Resources[0].Entity.SpaceQuota, "0a1b2c3d-4e5f-6789-abcd-ef0123456789");
  EXPECT_TRUE(spaces.Resources[0].Entity.AllowSSH);
}

TEST(RecordDecode, ReplyWithoutJobIsNoFailure) {
  // A missing nested object is no error: Job stays as constructed, and the empty ID and URL are
  // what tell a caller that the reply named no job.
  GeneratorResponse reply;
  EXPECT_FALSE(Decode(R"({"start": "now", "message": "queued"})", reply));
  EXPECT_EQ(reply.Message, "queued");
  EXPECT_EQ(reply.Job.ID, "");
  EXPECT_EQ(reply.Job.URL, "");
}

// A mismatched member is skipped, the rest is filled in, and the first
// mismatch names the member.
TEST(RecordDecode, MismatchedMembersAreSkippedAndReported) {
  // Each body carries a valid next_url beside its mismatch, so finding "n" afterwards proves that
  // decoding went on past the bad member.
  struct Case {
    const char* body;
    const char* message;
  };
  // Numbers are quoted in the message, other values are named by type alone. 1e2 is refused
  // although it is whole, because an exponent makes the parser read a floating-point number,
  // printed as 100.0. 9223372036854775808 is one above the largest signed 64-bit integer, hence
  // the separate wording. List positions count from zero, so a mismatch in the second resource
  // reads resources[1].
  const Case cases[] = {
      {R"({"total_results": "3", "next_url": "n"})",
       R"(cannot decode "total_results": expected integer, got string)"},
      {R"({"total_results": 1.5, "next_url": "n"})",
       R"(cannot decode "total_results": expected integer, got number 1.5)"},
      {R"({"total_results": 1e2, "next_url": "n"})",
       R"(cannot decode "total_results": expected integer, got number 100.0)"},
      {R"({"total_results": 9223372036854775808, "next_url": "n"})",
       R"(cannot decode "total_results": expected 64-bit integer, got number 9223372036854775808)"},
      {R"({"next_url": "n", "resources": {"guid": "x"}})",
       R"(cannot decode "resources": expected array, got object)"},
      {R"({"next_url": "n", "resources": [{"entity": {"name": 5}}]})",
       R"(cannot decode "resources[0].entity.name": expected string, got number 5)"},
      {R"({"next_url": "n", "resources": [{}, {"entity": {"production": "yes"}}]})",
       R"(cannot decode "resources[1].entity.production": expected boolean, got string)"},
      {R"({"next_url": "n", "resources": [{"entity": {"environment_json": []}}]})",
       R"(cannot decode "resources[0].entity.environment_json": expected object, got array)"},
      {R"({"next_url": "n", "resources": [{"metadata": "m"}]})",
       R"(cannot decode "resources[0].metadata": expected object, got string)"},
      // Members are visited in declaration order, whatever the reply's order.
      {R"({"next_url": "n", "resources": [{"metadata": "m"}], "total_pages": true})",
       R"(cannot decode "total_pages": expected integer, got boolean)"},
  };
  for (const Case& c : cases) {
    CloudFoundryAppsAPIResponse page;
    page.TotalResults = 7;
    auto status = Decode(c.body, page);
    ASSERT_TRUE(status) << c.body;
    EXPECT_EQ(status->Message(), c.message) << c.body;
    EXPECT_EQ(page.NextURL, "n") << c.body;
  }

  CloudFoundryAppsAPIResponse page;
  page.TotalResults = 7;
  ASSERT_TRUE(Decode(R"({"total_results": 1.0, "total_pages": 4})", page));
  EXPECT_EQ(page.TotalResults, 7) << "a skipped member keeps its value";
  EXPECT_EQ(page.TotalPages, 4);
}

TEST(RecordDecode, IntegerLimits) {
  CFEnvErrorResponse reply;
  // The two ends of the signed 64-bit range decode exactly; one below the lower end does not fit
  // and is a failure.
  ASSERT_FALSE(Decode(R"({"code": 9223372036854775807})", reply));
  EXPECT_EQ(reply.Code, INT64_MAX);
  ASSERT_FALSE(Decode(R"({"code": -9223372036854775808})", reply));
  EXPECT_EQ(reply.Code, INT64_MIN);
  EXPECT_TRUE(Decode(R"({"code": -9223372036854775809})", reply));
  // The value kept from the decode before equals what a clamped conversion would give, so the
  // status above is what proves the refusal.
  EXPECT_EQ(reply.Code, INT64_MIN);
}

TEST(RecordDecode, NullEmptiesListsAndObjectsOnly) {
  AppsEntity app;
  ASSERT_FALSE(Decode(R"({"name": "a", "memory": 64, "console": true, "ports": [1],
                          "environment_json": {"K": "v"},
                          "docker_credentials_json": {"redacted_message": "r"}})",
                      app));
  // The same keys, all null: text, number, boolean and nested record keep their values, the list
  // is emptied, and the free-form value itself becomes null rather than an empty object.
  ASSERT_FALSE(Decode(R"({"name": null, "memory": null, "console": null, "ports": null,
                          "environment_json": null, "docker_credentials_json": null})",
                      app));
  EXPECT_EQ(app.Name, "a");
  EXPECT_EQ(app.Memory, 64);
  EXPECT_TRUE(app.Console);
  EXPECT_EQ(app.DockerCredentialsJSON.RedactedMessage, "r");
  EXPECT_TRUE(app.Ports.empty());
  EXPECT_TRUE(app.EnvironmentJSON.is_null());

  ResourceEntity space;
  EXPECT_FALSE(Decode(R"({"name": "dev", "space_quota_definition_guid": null})", space));
  EXPECT_EQ(space.SpaceQuota, "");
}

// The job status poll decodes every reply into the same record.
TEST(RecordDecode, LaterRepliesOnlyTouchTheKeysTheyCarry) {
  JobStatusResponse job;
  ASSERT_FALSE(
      Decode(R"({"status": "RUNNING", "messages": [{"message": "a"}, {"message": "b"}]})", job));
  // Keys match by exact case: "Status" is as foreign to the record as "unknown", otherwise the
  // text "lower" would have replaced FINISHED. messages is absent, so the list from the reply
  // before remains.
  ASSERT_FALSE(
      Decode(R"({"status": "FINISHED", "unknown": {"x": [1, 2]}, "Status": "lower"})", job));
  EXPECT_EQ(job.Status, "FINISHED");
  EXPECT_EQ(Printed(job.Messages), "[{a} {b}]");
  ASSERT_FALSE(Decode(R"({"messages": [{"message": "c"}]})", job));
  EXPECT_EQ(Printed(job.Messages), "[{c}]") << "an array replaces the list";

  AppsEntity app;
  ASSERT_FALSE(Decode(R"({"environment_json": {"A": 1, "B": 2}})", app));
  // Free-form objects merge key by key, unlike lists: A stays 1, B turns from 2 to 3 in its old
  // place and C is appended at the end.
  ASSERT_FALSE(Decode(R"({"environment_json": {"B": 3, "C": 4}})", app));
  EXPECT_EQ(Encode(app.EnvironmentJSON), R"({"A":1,"B":3,"C":4})");
}

TEST(RecordDecode, BodyThatIsNotJSONLeavesTheRecordAlone) {
  OpenAPIValidatorResponse verdict;
  verdict.Status = "PASS";
  verdict.Details.Errors.emplace().push_back({"/paths", "required"});
  const std::string before = Encode(verdict);
  // Two bodies hold a complete "FAIL" status before they break, one lacking its brace and one with
  // text after it; they would show up a decoder that stored members before the whole body had
  // parsed.
  for (const char* body : {"", "   ", "{", R"({"status": "FAIL")", R"({"status": "FAIL"} x)",
                           "<html>502</html>", R"({"status": 'FAIL'})", "\"unterminated"}) {
    auto status = Decode(body, verdict);
    ASSERT_TRUE(status) << body;
    EXPECT_EQ(status->Message().rfind("invalid JSON", 0), 0u) << status->Message();
    EXPECT_EQ(Encode(verdict), before) << body;
  }
}

TEST(RecordDecode, NumbersBeyondADoubleFailInsteadOfThrowing) {
  AppsEntity app;
  app.Name = "kept";
  // A double ends near 1.8e308, so even 2e308 overflows. The second body has its bad number in an
  // unknown member and a valid name after it, so skipped members are checked too and the name is
  // not stored.
  for (const char* body : {R"({"memory": 1e999})", R"({"unknown": [-1e400], "name": "x"})",
                           R"({"environment_json": {"big": 2e308}})"}) {
    sdk::Status status;
    ASSERT_NO_THROW(status = Decode(body, app)) << body;
    ASSERT_TRUE(status) << body;
    EXPECT_EQ(status->Message(), "invalid JSON: number out of range");
    EXPECT_EQ(app.Name, "kept") << body;
  }
}

// Values the records keep whole are encoded and printed level by level; a
// reply nested past the limit is refused before it can exhaust the stack.
TEST(RecordDecode, NestingLimit) {
  // Builds a body whose value sits depth containers deep; depth 2 with square brackets gives
  // {"environment_json": {"deep": [[1]]}}.
  auto nested = [](size_t depth, const std::string& open, const std::string& close) {
    std::string body = R"({"environment_json": {"deep": )";
    for (size_t i = 0; i < depth; ++i) body += open;
    body += "1";
    for (size_t i = 0; i < depth; ++i) body += close;
    return body + "}}";
  };
  // The reply's own object and environment_json take two levels.
  const size_t inside = codec::kMaxNesting - 2;
  // With the limit at 512, inside is 510: 510 plus the two outer objects decodes, 511 plus two
  // makes 513 and is refused. Arrays and objects are both tried, since each must count as a level.
  for (auto [open, close] : {std::pair{"[", "]"}, std::pair{R"({"k":)", "}"}}) {
    AppsEntity app;
    ASSERT_FALSE(Decode(nested(inside, open, close), app)) << open;
    EXPECT_GT(Printed(app.EnvironmentJSON).size(), inside);
    EXPECT_FALSE(EncodeIndented(app).empty());

    AppsEntity deeper;
    deeper.Name = "kept";
    auto status = Decode(nested(inside + 1, open, close), deeper);
    ASSERT_TRUE(status) << open;
    // The message spells out 512, so a change to codec::kMaxNesting has to be made here too.
    EXPECT_EQ(status->Message(), "invalid JSON: nested deeper than 512 levels");
    EXPECT_EQ(deeper.Name, "kept");
  }
  // Far deeper than the stack would take: refused whole, nothing decoded.
  AppsEntity app;
  std::string hostile = R"({"name": "deep", "environment_json": {"k": )";
  hostile.append(100000, '[');
  hostile.append(100000, ']');
  hostile += "}}";
  EXPECT_TRUE(Decode(hostile, app));
  EXPECT_EQ(app.Name, "");
  EXPECT_TRUE(app.EnvironmentJSON.is_null());
  // Brackets inside texts are not nesting.
  EXPECT_FALSE(Decode(R"({"name": ")" + std::string(2000, '[') + R"(\"{"})", app));
  // The text ends in an escaped quote and a brace: a depth count that took that quote for the end
  // of the text would misread what follows.
  EXPECT_EQ(app.Name, std::string(2000, '[') + "\"{");
}

// A reply under the byte cap can still build a tree and records many times
// its size: 31.5 MiB of empty arrays took 1.37 GB. What a reply may hold is
// bounded by its values, whatever their shape; real replies stay far below.
TEST(RecordDecode, ValueLimit) {
  // `count` copies of `item`, comma-separated, between `head` and `tail`.
  auto repeated = [](const std::string& head, const std::string& item, size_t count,
                     const std::string& tail) {
    std::string body = head;
    body.reserve(head.size() + count * (item.size() + 1) + tail.size());
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) body += ',';
      body += item;
    }
    return body + tail;
  };
  const std::string refusal =
      "invalid JSON: more than " + std::to_string(codec::kMaxValues) + " values";
  const size_t many = codec::kMaxValues;
  struct Case {
    const char* what;
    std::string body;
  };
  // In the first row an item and its comma take 7 bytes, giving 4.5 million items of three arrays
  // each. The object row lists only half the limit plus one members, all under the same key, so
  // its refusal shows that a member counts for more than one value and that repeated keys count
  // each time. The last row fills a typed list, not a free-form value.
  const std::vector<Case> refused = {
      {"31.5 MiB of nested empty arrays",
       repeated(R"({"name": "x", "environment_json": {"k": [)", "[[[]]]", 31'500'000 / 7, "]}}")},
      {"empty arrays", repeated(R"({"environment_json": {"k": [)", "[]", many, "]}}")},
      {"members of a free-form object",
       repeated(R"({"environment_json": {)", R"("":0)", many / 2 + 1, "}}")},
      {"numbers", repeated(R"({"environment_json": {"k": [)", "0", many, "]}}")},
      {"texts", repeated(R"({"environment_json": {"k": [)", R"("")", many, "]}}")},
      {"ports", repeated(R"({"ports": [)", "8080", many, "]}")},
  };
  for (const Case& c : refused) {
    AppsEntity app;
    app.Name = "kept";
    auto status = Decode(c.body, app);
    ASSERT_TRUE(status) << c.what;
    EXPECT_EQ(status->Message(), refusal) << c.what;
    EXPECT_EQ(app.Name, "kept") << c.what;
    EXPECT_TRUE(app.EnvironmentJSON.is_null()) << c.what;
    EXPECT_TRUE(app.Ports.empty()) << c.what;
  }
  // A record per element is dearer still than the tree.
  CloudFoundryAppsAPIResponse empty;
  empty.TotalResults = 7;
  // Half the limit in empty objects is already too much, so an element that carries no members
  // still counts for more than one value.
  auto status = Decode(repeated(R"({"resources": [)", "{}", many / 2, "]}"), empty);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Message(), refusal);
  EXPECT_EQ(empty.TotalResults, 7);
  EXPECT_TRUE(empty.Resources.empty());

  // Well inside the limit, with the same shapes: decoded whole. Commas and
  // brackets inside texts are no values.
  const size_t fewer = codec::kMaxValues / 4;
  AppsEntity app;
  ASSERT_FALSE(Decode(repeated(R"({"environment_json": {"k": [)", "[[]]", fewer, "]}}"), app));
  EXPECT_EQ(app.EnvironmentJSON["k"].size(), fewer);
  // Three quarters of the limit in texts passes, while counting the punctuation inside them would
  // exceed it. This decode reuses app: the array under k is replaced, so its size is fewer * 3 and
  // not fewer * 4.
  ASSERT_FALSE(
      Decode(repeated(R"({"environment_json": {"k": [)", R"("[],{}:")", fewer * 3, "]}}"), app));
  EXPECT_EQ(app.EnvironmentJSON["k"].size(), fewer * 3);
  CloudFoundryAppsAPIResponse page;
  ASSERT_FALSE(Decode(repeated(R"({"total_results": 1, "resources": [)",
                               R"({"entity": {"name": "a", "state": "STARTED"}})", fewer / 4, "]}"),
                      page));
  EXPECT_EQ(page.Resources.size(), fewer / 4);
}

TEST(RecordDecode, TopLevelValueOtherThanAnObject) {
  GeneratorErrorResponse reply;
  reply.Message = "kept";
  // No member is to blame, so the message speaks of the reply instead of quoting a path. A
  // top-level null is different: it decodes without failure and changes nothing.
  auto status = Decode("[1, 2]", reply);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Message(), "cannot decode the reply: expected object, got array");
  EXPECT_FALSE(Decode("null", reply));
  EXPECT_EQ(reply.Message, "kept");
}

TEST(RecordDecode, VerdictStatusIsTakenVerbatim) {
  OpenAPIValidatorResponse verdict;
  ASSERT_FALSE(Decode(R"({"status": "pass"})", verdict));
  EXPECT_EQ(verdict.Status, "pass");
  EXPECT_NE(verdict.Status, "PASS");
}

TEST(RecordEncode, DescriptorIsCompactInDeclarationOrder) {
  GeneratorJobDescriptor descriptor;
  descriptor.Name = "MySDK";
  descriptor.OpenAPIURL = "https://host.example/api?x=1&y=\"2\"";
  EXPECT_EQ(Encode(descriptor),
            R"({"name":"MySDK","options":{},"swaggerUrl":"https://host.example/api?x=1&y=\"2\""})");
  EXPECT_EQ(Encode(GeneratorJobDescriptor{}), R"({"name":"","options":{},"swaggerUrl":""})");
}

TEST(RecordPrinted, ListsAndRecords) {
  std::vector<ParseError> errors{{"c1", "f1", "m1", "r1"}, {"c2", "f2", "m2", "r2"}};
  EXPECT_EQ(Printed(errors), "[{c1 f1 m1 r1} {c2 f2 m2 r2}]");
  std::vector<Message> messages{{"first"}, {"second"}};
  EXPECT_EQ(Printed(messages), "[{first} {second}]");
  EXPECT_EQ(Printed(std::vector<ParseError>{}), "[]");
  // Members are joined by single spaces without names, and an empty one still gets its separator:
  // two empty texts give the two spaces in front, the empty last one the space before the brace.
  EXPECT_EQ(Printed(ParseError{"", "", "only message", ""}), "{  only message }");

  std::vector<sdk::Error> failures{sdk::Error("connection refused"), sdk::Error("bad body")};
  EXPECT_EQ(Printed(failures), "[connection refused bad body]");

  // Unset lists print as empty brackets here, although EncodeIndented writes them as null.
  EXPECT_EQ(Printed(Details{}), "{[] []}");
  EXPECT_EQ(Printed(Limits{1, 2, 3}), "{1 2 3}");
  DockerCredsJSON creds{"hidden"};
  EXPECT_EQ(Printed(creds), "{hidden}");

  AppsEntity app;
  ASSERT_FALSE(Decode(R"({"environment_json": {"B": "x y", "A": [1, null, true]}})", app));
  // Entries stay in reply order, B before A, and are separated by the same space that a text may
  // contain, so this form cannot be parsed back reliably.
  EXPECT_EQ(Printed(app.EnvironmentJSON), "map[B:x y A:[1 <nil> true]]");
  EXPECT_EQ(Printed(AppsEntity{}.EnvironmentJSON), "map[]");
}

// The printed form goes into messages, so the replies' texts in it, map keys
// and values of free-form objects included, show terminal controls as
// stand-ins.
TEST(RecordPrinted, ControlCharactersBecomeStandIns) {
  std::vector<Message> messages{{"\x1b[2J"}, {"ok\r\x7f"}};
  EXPECT_EQ(Printed(messages), "[{^[[2J} {ok^M^?}]");
  // A control byte shows as a caret and the character 64 places higher, so 7 becomes ^G. The two
  // bytes c2 9b are one character, U+009B, shown with M- in front because 0x9b less 0x80 is 0x1b.
  // Newline and tab pass unchanged.
  EXPECT_EQ(Printed(ParseError{"\a", "\xc2\x9b", "m\n2", "\t"}), "{^G M-^[ m\n2 \t}");

  AppsEntity app;
  ASSERT_FALSE(Decode(R"({"environment_json": {"K\u001b": ["\u009b", "\u0007"]}})", app));
  EXPECT_EQ(Printed(app.EnvironmentJSON), "map[K^[:[M-^[ ^G]]");
}

TEST(RecordDetails, ReSerialisedWithFourSpaces) {
  OpenAPIValidatorResponse verdict;
  // A reply without details leaves both lists unset, which is written as null; the next decode
  // shows that a list sent empty is written as [] instead.
  ASSERT_FALSE(Decode(R"({"status": "FAIL"})", verdict));
  EXPECT_EQ(EncodeIndented(verdict.Details),
            "{\n"
            "    \"errors\": null,\n"
            "    \"warnings\": null\n"
            "}");

  ASSERT_FALSE(Decode(R"({"details": {"errors": [], "warnings": null}})", verdict));
  EXPECT_EQ(EncodeIndented(verdict.Details),
            "{\n"
            "    \"errors\": [],\n"
            "    \"warnings\": null\n"
            "}");

  // Output follows declaration order, errors first and path before keyword, though the reply has
  // both the other way round. The unknown extra is dropped and a missing keyword is written as
  // empty text.
  ASSERT_FALSE(Decode(R"({"details": {"warnings": [{"message": "w1", "extra": 1}],
      "errors": [{"keyword": "required", "path": "/info"}, {"path": "/paths"}]}})",
                      verdict));
  EXPECT_EQ(EncodeIndented(verdict.Details),
            "{\n"
            "    \"errors\": [\n"
            "        {\n"
            "            \"path\": \"/info\",\n"
            "            \"keyword\": \"required\"\n"
            "        },\n"
            "        {\n"
            "            \"path\": \"/paths\",\n"
            "            \"keyword\": \"\"\n"
            "        }\n"
            "    ],\n"
            "    \"warnings\": [\n"
            "        {\n"
            "            \"message\": \"w1\"\n"
            "        }\n"
            "    ]\n"
            "}");
}

}  // namespace
}  // namespace plugin::models
