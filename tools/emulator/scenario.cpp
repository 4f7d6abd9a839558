/*
 * Turns a JSON description of users, spaces, apps and documents into a Scenario and back. Reading
 * starts from the defaults of the structs and overwrites only what the text names, while unknown
 * keys are refused at each level. ScenarioFromJson leaves absent guids as they are, so
 * CompleteScenario has to run afterwards to fill the empty ones. ScenarioToJson writes keys that
 * ScenarioFromJson accepts, which lets a scenario be saved and loaded again.
 */
#include "scenario.h"

#include <openssl/rand.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "core.h"
#include "sdk_builder.h"
#include "url.h"

namespace emulator {

using nlohmann::json;

namespace {

// Makes a misspelt key an error instead of a setting silently left at its default. A key added to
// a reader must be added to its list here too, or it is refused.
void refuseUnknownKeys(const json& object, const std::set<std::string>& known, const char* what) {
  if (!object.is_object()) throw std::runtime_error(std::string(what) + " must be a JSON object");
  for (const auto& item : object.items()) {
    if (!known.count(item.key())) {
      throw std::runtime_error(std::string("unknown key \"") + item.key() + "\" in " + what);
    }
  }
}

// An absent key leaves out untouched, so its default survives. A present key of the wrong type,
// null for a string included, throws a json exception that ScenarioFromJson rewraps.
template <class T>
void read(const json& object, const char* key, T& out) {
  if (object.contains(key)) out = object.at(key).get<T>();
}

std::string guessContentType(const std::string& content) {
  // Only the first character that is not blank decides, so empty or blank text counts as YAML.
  std::size_t first = content.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (content[first] == '{' || content[first] == '[')) {
    return "application/json";
  }
  return "application/x-yaml";
}

// A document is a text, a JSON document written inline, or
// {"content" | "json", "contentType", "status"}.
Document documentFromJson(const json& value) {
  Document doc;
  if (value.is_string()) {
    doc.content = value.get<std::string>();
    doc.contentType = guessContentType(doc.content);
    return doc;
  }
  // An object with neither key is itself the document and falls through to the end. An inline
  // document with a top-level "content" or "json" member would be read as this wrapper instead.
  if (value.is_object() && (value.contains("content") || value.contains("json"))) {
    refuseUnknownKeys(value, {"content", "json", "contentType", "status"}, "document");
    // "json" wins when both are given.
    if (value.contains("json")) {
      doc.content = value.at("json").dump(2);
    } else {
      doc.content = value.at("content").get<std::string>();
    }
    doc.contentType = guessContentType(doc.content);
    // Read after the guess so that an explicit type replaces it.
    read(value, "contentType", doc.contentType);
    read(value, "status", doc.status);
    return doc;
  }
  // This json type sorts object members by name, so an inline document is served in alphabetical
  // order; one given as a string keeps its own order.
  doc.content = value.dump(2);
  return doc;
}

json documentToJson(const Document& doc) {
  return {{"content", doc.content}, {"contentType", doc.contentType}, {"status", doc.status}};
}

App appFromJson(const json& value) {
  refuseUnknownKeys(value,
                    {"guid", "name", "state", "buildpack", "detectedBuildpack", "openapiSpec",
                     "environment", "routes", "document"},
                    "app");
  App app;
  read(value, "guid", app.guid);
  read(value, "name", app.name);
  read(value, "state", app.state);
  read(value, "buildpack", app.buildpack);
  read(value, "detectedBuildpack", app.detectedBuildpack);
  // Null means unset, which is how ScenarioToJson writes an app without a spec.
  if (value.contains("openapiSpec") && !value.at("openapiSpec").is_null()) {
    app.openapiSpec = value.at("openapiSpec").get<std::string>();
  }
  if (value.contains("environment")) {
    if (!value.at("environment").is_object())
      throw std::runtime_error("environment must be an object");
    app.extraEnvironmentJson = value.at("environment").dump();
  }
  // An empty list differs from an absent key: RoutesOf then returns no routes instead of the
  // default one.
  if (value.contains("routes")) app.routes = value.at("routes").get<std::vector<std::string>>();
  if (value.contains("document")) app.document = documentFromJson(value.at("document"));
  return app;
}

}  // namespace

Scenario ScenarioFromJson(const std::string& text) {
  json root;
  // Parsed in a try of its own, so that broken syntax and wrongly typed values give different
  // messages.
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("scenario is not JSON: ") + e.what());
  }
  try {
    refuseUnknownKeys(
        root,
        {"user", "spaces", "documents", "jobStatuses", "jobUrlBase", "downloadRequiresToken",
         "sdkFillerBytes", "requireToken", "iamClientId", "iamClientSecret", "appsPerPage"},
        "scenario");
    Scenario scenario;
    if (root.contains("user")) {
      const json& u = root.at("user");
      refuseUnknownKeys(
          u, {"guid", "name", "email", "password", "apiKey", "accountId", "imsAccountId"}, "user");
      read(u, "guid", scenario.user.guid);
      read(u, "name", scenario.user.name);
      read(u, "email", scenario.user.email);
      read(u, "password", scenario.user.password);
      read(u, "apiKey", scenario.user.apiKey);
      read(u, "accountId", scenario.user.accountId);
      read(u, "imsAccountId", scenario.user.imsAccountId);
    }
    if (root.contains("spaces")) {
      for (const json& s : root.at("spaces")) {
        refuseUnknownKeys(s, {"guid", "name", "member", "apps"}, "space");
        Space space;
        read(s, "guid", space.guid);
        read(s, "name", space.name);
        read(s, "member", space.member);
        if (s.contains("apps")) {
          for (const json& a : s.at("apps")) space.apps.push_back(appFromJson(a));
        }
        scenario.spaces.push_back(std::move(space));
      }
    }
    if (root.contains("documents")) {
      for (const auto& item : root.at("documents").items()) {
        // The empty test comes first because key()[0] needs a character to look at.
        if (item.key().empty() || item.key()[0] != '/') {
          throw std::runtime_error("document paths start with '/': " + item.key());
        }
        scenario.documents[item.key()] = documentFromJson(item.value());
      }
    }
    read(root, "jobStatuses", scenario.jobStatuses);
    // Stands outside any key check, so it covers an explicit empty list as well as the default.
    if (scenario.jobStatuses.empty()) throw std::runtime_error("jobStatuses must not be empty");
    read(root, "jobUrlBase", scenario.jobUrlBase);
    read(root, "downloadRequiresToken", scenario.downloadRequiresToken);
    if (root.contains("sdkFillerBytes")) {
      const json& filler = root.at("sdkFillerBytes");
      // Checked by hand because get would convert -1 to a huge unsigned number. Negative numbers
      // and fractions are not of the unsigned kind and are refused, as is 1e3, which parses as
      // floating point.
      if (!filler.is_number_unsigned() || filler.get<std::uint64_t>() > kMaxSdkFillerBytes) {
        throw std::runtime_error("sdkFillerBytes must be a byte count of at most " +
                                 std::to_string(kMaxSdkFillerBytes));
      }
      scenario.sdkFillerBytes = filler.get<std::uint64_t>();
    }
    read(root, "requireToken", scenario.requireToken);
    read(root, "iamClientId", scenario.iamClientId);
    read(root, "iamClientSecret", scenario.iamClientSecret);
    read(root, "appsPerPage", scenario.appsPerPage);
    if (scenario.appsPerPage < 1) throw std::runtime_error("appsPerPage must be at least 1");
    // The runtime_errors thrown above pass the handler below unchanged, since json::exception is
    // not their base; callers get a std::runtime_error for bad values either way.
    return scenario;
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("bad scenario: ") + e.what());
  }
}

std::string ScenarioToJson(const Scenario& scenario) {
  json spaces = json::array();
  for (const Space& space : scenario.spaces) {
    json apps = json::array();
    for (const App& app : space.apps) {
      // The environment is kept as text and parsed again here, so malformed text set in code
      // throws; CompleteScenario catches that earlier.
      json a = {
          {"guid", app.guid},
          {"name", app.name},
          {"state", app.state},
          {"buildpack", app.buildpack},
          {"detectedBuildpack", app.detectedBuildpack},
          {"openapiSpec", app.openapiSpec ? json(*app.openapiSpec) : json(nullptr)},
          {"environment", app.extraEnvironmentJson.empty() ? json::object()
                                                           : json::parse(app.extraEnvironmentJson)},
          {"document", documentToJson(app.document)}};
      // Left out when unset, because appFromJson would fail on a null here.
      if (app.routes) a["routes"] = *app.routes;
      apps.push_back(std::move(a));
    }
    spaces.push_back(
        {{"guid", space.guid}, {"name", space.name}, {"member", space.member}, {"apps", apps}});
  }
  json documents = json::object();
  for (const auto& [path, doc] : scenario.documents) documents[path] = documentToJson(doc);
  const User& u = scenario.user;
  json root = {{"user",
                {{"guid", u.guid},
                 {"name", u.name},
                 {"email", u.email},
                 {"password", u.password},
                 {"apiKey", u.apiKey},
                 {"accountId", u.accountId},
                 {"imsAccountId", u.imsAccountId}}},
               {"spaces", spaces},
               {"documents", documents},
               {"jobStatuses", scenario.jobStatuses},
               {"jobUrlBase", scenario.jobUrlBase},
               {"downloadRequiresToken", scenario.downloadRequiresToken},
               {"sdkFillerBytes", scenario.sdkFillerBytes},
               {"requireToken", scenario.requireToken},
               {"iamClientId", scenario.iamClientId},
               {"iamClientSecret", scenario.iamClientSecret},
               {"appsPerPage", scenario.appsPerPage}};
  // Invalid UTF-8 is written as the replacement character instead of making dump throw, so such
  // content does not come back byte for byte.
  return root.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string NewGuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
  // Sets the version digit to 4 and keeps the low four random bits: 0xab becomes 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Sets the top two bits to binary 10, so this group starts with 8, 9, a or b: 0xff becomes 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 dashes and the closing NUL.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// Changes only empty guids, so a second call leaves them alone. When an environment is refused,
// guids given out before it remain.
void CompleteScenario(Scenario& scenario) {
  for (Space& space : scenario.spaces) {
    if (space.guid.empty()) space.guid = NewGuid();
    for (App& app : space.apps) {
      if (app.guid.empty()) app.guid = NewGuid();
      if (!app.extraEnvironmentJson.empty()) {
        // With exceptions off, bad syntax yields a discarded value, which is not an object either;
        // both cases share the message that names the app.
        json extra = json::parse(app.extraEnvironmentJson, nullptr, false);
        if (!extra.is_object()) {
          throw std::runtime_error("environment of app " + app.name + " is not a JSON object");
        }
      }
    }
  }
}

std::vector<std::string> RoutesOf(const App& app, int httpsPort) {
  if (app.routes) return *app.routes;
  return {"127.0.0.1:" + std::to_string(httpsPort) + "/apps/" + PercentEncode(app.name)};
}

}  // namespace emulator
