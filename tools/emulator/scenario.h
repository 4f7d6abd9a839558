#pragma once
// What the emulated cloud holds: the signed-in user, the spaces with their
// apps, the documents of the user's machine and the knobs of the service.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

/// A document served as is: by the document server, or by an app's route.
struct Document {
  std::string content;
  std::string contentType = "application/json";
  int status = 200;
};

/// The one signed-in user. Tokens carry its identity in their claims.
struct User {
  std::string guid = "6a0b3ab6-2f6e-4b6e-9f5a-0c1d2e3f4a5b";
  std::string name = "developer@example.com";
  std::string email = "developer@example.com";
  std::string password = "secret";
  std::string apiKey = "emulator-api-key";
  std::string accountId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";  // "bss" claim of IAM tokens
  std::string imsAccountId = "1234567";                        // "ims" claim of IAM tokens
};

struct App {
  std::string guid;  // made up when empty
  std::string name;
  std::string state = "STARTED";
  std::string buildpack;
  std::string detectedBuildpack;
  /// The user-provided variable OPENAPI_SPEC; absent means the variable is not set.
  std::optional<std::string> openapiSpec;
  /// More members of environment_json, as a JSON object text. They win over
  /// openapiSpec, so {"OPENAPI_SPEC": 42} gives the variable a number.
  std::string extraEnvironmentJson;
  /// The routes, written without scheme. Absent: one route on the emulator's
  /// HTTPS listener, "127.0.0.1:PORT/apps/NAME". Empty: the app has no route.
  std::optional<std::vector<std::string>> routes;
  /// Served at the default route followed by openapiSpec; an empty content is a 404.
  Document document;
};

struct Space {
  std::string guid;  // made up when empty
  std::string name;
  /// Whether the space shows in the user's list of spaces.
  bool member = true;
  std::vector<App> apps;
};

struct Scenario {
  User user;
  std::vector<Space> spaces;
  /// Path (with leading slash) on either listener to the document served there.
  std::map<std::string, Document> documents;

  /// Statuses that successive polls of each job report; the last one repeats.
  /// A job can be downloaded once its polls reached the first "FINISHED".
  std::vector<std::string> jobStatuses = {"FINISHED"};
  /// Base of the download URL handed out in job.url; empty means the HTTP listener.
  std::string jobUrlBase;
  bool downloadRequiresToken = true;
  /// Bytes of filler the generator adds to every SDK archive (generated
  /// source files and incompressible data), to make archives as big as real
  /// ones: the archive grows by about this much. Such an archive is built
  /// once per input into the state directory and streamed from there.
  std::uint64_t sdkFillerBytes = 0;

  /// Service and Cloud Foundry requests need "Authorization: Bearer <current token>".
  bool requireToken = true;
  /// Basic credentials that IAM token requests must carry; empty accepts any.
  std::string iamClientId;
  std::string iamClientSecret;

  /// Apps per page of a space's listing; further pages are only named by next_url.
  int appsPerPage = 50;
};

/// Reads a scenario from its JSON form (see README.md); unknown keys are
/// refused so that a typo does not pass unnoticed. Throws std::runtime_error.
Scenario ScenarioFromJson(const std::string& json);
/// The JSON form, every member written.
std::string ScenarioToJson(const Scenario& scenario);

}  // namespace emulator
