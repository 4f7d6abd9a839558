// Reply bodies from the generator, the validator and the Cloud Foundry API,
// decoded into their records. Whatever the body, decoding reports rather than
// throws, a body that is not JSON leaves the record as it was, and whatever
// was decoded encodes, decodes back to the same record and prints.

#include <nlohmann/json.hpp>

#include "fuzz.h"
#include "plugin/models/models.h"
#include "sdk/codec/record_codec.h"

namespace fuzz {
namespace {

namespace models = plugin::models;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An error comes back as a set status, while an exception becomes a Violation. The record is
// filled through the reference, so after an error it may hold part of the body.
template <class T>
sdk::Status decodeReporting(std::string_view body, T& record, std::string_view what) {
  try {
    return models::Decode(body, record);
  } catch (const std::exception& e) {
    throw Violation(std::string(what) + " threw: " + e.what());
  }
}

// Runs one body through a record type: decode, encode, decode that encoding into a second record
// and compare, then print. A failed decode does not end the function, because a partly filled
// record has to survive the same steps.
template <class T>
void decodeInto(std::string_view body, std::string_view type) {
  const std::string what = "decoding a " + std::string(type);
  T record;
  // The encoding of an untouched record is the baseline for showing that a body which is not JSON
  // changed nothing.
  const std::string fresh = models::Encode(record);
  const sdk::Status status = decodeReporting(body, record, what);
  const std::string encoded = models::Encode(record);
  if (status) {
    const std::string& message = status->Message();
    Check(startsWith(message, "invalid JSON") || startsWith(message, "cannot decode"),
          what + " failed with an unexpected message: " + message);
    // Only this kind of failure promises an unchanged record. After "cannot decode", fields read
    // before the problem may already be in place.
    if (startsWith(message, "invalid JSON")) {
      Check(encoded == fresh, what + ": a body that is not JSON changed the record");
    }
  }

  // What was decoded, even partly, is a record like any other.
  T again;
  const sdk::Status back = decodeReporting(encoded, again, what + " back from its encoding");
  Check(!back, what + ": its own encoding does not decode: " + (back ? back->Message() : ""));
  // Records are compared through their encoded text, so the types need no equality operator, and a
  // field that the encoding leaves out would go unnoticed.
  Check(models::Encode(again) == encoded, what + ": encoding and decoding back differ");

  const std::string indented = models::EncodeIndented(record);
  // Both texts are parsed before comparing so that whitespace does not count. Here parse throws on
  // malformed text, so an encoding that is not valid JSON also ends the run.
  Check(models::codec::Json::parse(indented) == models::codec::Json::parse(encoded),
        what + ": the indented encoding holds another value than the compact one");
  (void)models::Printed(record);

  // A second reply decoded into the same record adds to it.
  (void)decodeReporting(body, record, what + " a second time");
  (void)models::Printed(record);
}

}  // namespace

// Every body goes to all five record types, whichever it was shaped for, so a seed for one type
// also serves as a mismatched reply for the others. Each call starts with its own new record.
int FuzzDecode(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  decodeInto<models::GeneratorResponse>(body, "GeneratorResponse");
  decodeInto<models::JobStatusResponse>(body, "JobStatusResponse");
  decodeInto<models::OpenAPIValidatorResponse>(body, "OpenAPIValidatorResponse");
  decodeInto<models::CloudFoundryAppsAPIResponse>(body, "CloudFoundryAppsAPIResponse");
  decodeInto<models::CFEnvResponse>(body, "CFEnvResponse");
  return 0;
}

std::vector<std::string> DecodeSeeds() {
  // After replies shaped like real ones come awkward bodies: a total at the signed 64-bit maximum
  // beside a negative page count, fields of the wrong type such as "job":[], and an array where an
  // object is expected.
  return {
      R"({"start":"2024-01-01","message":"accepted","job":{"id":"j1","url":"/jobs/j1","docs":""},"errors":[]})",
      R"({"message":"bad spec","errors":[{"code":"E1","field":"paths","message":"missing","resource":"spec"}]})",
      R"({"messages":[{"message":"queued"},{"message":"building"}],"status":"running"})",
      R"({"status":"invalid","details":{"errors":[{"path":"/paths","keyword":"required"}],"warnings":null}})",
      R"({"status":"valid","details":{"errors":[],"warnings":[{"message":"no servers"}]}})",
      R"({"total_results":2,"total_pages":1,"prev_url":null,"next_url":"/v2/apps?page=2","resources":[
{"metadata":{"guid":"g1","url":"/v2/apps/g1","created_at":"c","updated_at":"u"},
 "entity":{"name":"shop","production":false,"environment_json":{"OPENAPI_SPEC":"/docs","n":[1,2.5,null]},
  "memory":256,"instances":1,"disk_quota":1024,"state":"STARTED","ports":[8080],
  "docker_credentials_json":{"redacted_message":"***"},"health_check_timeout":null}}]})",
      R"({"staging_env_json":{"NIMBRA_REGION":"eu-de"},"running_env_json":{"NIMBRA_REGION":"us-south"},
"environment_json":{"A":"1"},
"system_env_json":{"VCAP_SERVICES":{"appid":[{"credentials":{"serverUrl":"https://x","clientId":"c",
 "secret":"s","tenantId":"t","tokenEndpoint":"/token"},"label":"appid","plan":"lite","tags":["auth"]}]}},
"application_env_json":{"VCAP_APPLICATION":{"limits":{"fds":16384,"mem":256,"disk":1024},
 "application_name":"shop","application_uris":["shop.example"],"space_name":"dev","uris":[]}}})",
      R"({"total_results":9223372036854775807,"total_pages":-1,"resources":null})",
      R"({"errors":"none","job":[],"messages":{},"details":7,"resources":[{"entity":{"memory":1.5}}]})",
      R"([null,true,"text",{"":""}])",
      "",
  };
}

}  // namespace fuzz
