// The Cloud Foundry API v2: the spaces of a user, the apps of a space and the
// environment of an app, with the members a real controller sends.

#include "core.h"
#include "url.h"

namespace emulator {

using nlohmann::json;

namespace {

// Answers GET requests under /v2/ from the scenario held in Core. ServeCloudFoundry checks
// authorization, splits the path and picks one of the serve functions. Each of those holds
// core.mutex while it looks up the guid and builds its JSON; the two lists then go through page,
// which cuts out the part asked for and links to its neighbours. Refusals share the error body
// made by cfError.
constexpr const char* kOrgGuid = "3c0e1f52-8d6a-4b7e-a1f0-5b2c9d8e7f61";
constexpr const char* kStackGuid = "b8f1c2d3-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// One fixed time for every timestamp, so that answers don't change from run to run.
constexpr const char* kCreated = "2024-01-01T00:00:00Z";

// `status` is the HTTP status, while `code` and `errorCode` go into the body: an unknown user is
// HTTP 404 with code 20003.
void cfError(httplib::Response& res, int status, int code, const std::string& description,
             const std::string& errorCode) {
  SendJson(res, status, {{"code", code}, {"description", description}, {"error_code", errorCode}});
}

json nullIfEmpty(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json environmentOf(const App& app) {
  // Starts as an object so that an app without any variables shows {} and not null.
  json env = json::object();
  if (app.openapiSpec) env["OPENAPI_SPEC"] = *app.openapiSpec;
  // update overwrites keys already there, so an OPENAPI_SPEC in the extra JSON replaces the one
  // set above. Text that doesn't parse, or isn't an object, makes nlohmann throw.
  if (!app.extraEnvironmentJson.empty()) env.update(json::parse(app.extraEnvironmentJson));
  return env;
}

json appResource(const App& app, const Space& space) {
  const std::string url = "/v2/apps/" + app.guid;
  // nlohmann turns a braced list into an object only if every element is a pair starting with a
  // string. So {8080} becomes the array [8080], and the double braces around redacted_message are
  // what make it an object.
  json entity = {{"name", app.name},
                 {"production", false},
                 {"space_guid", space.guid},
                 {"stack_guid", kStackGuid},
                 {"buildpack", nullIfEmpty(app.buildpack)},
                 {"detected_buildpack", app.detectedBuildpack},
                 {"environment_json", environmentOf(app)},
                 {"memory", 256},
                 {"instances", 1},
                 {"disk_quota", 1024},
                 {"state", app.state},
                 {"version", "0b1f2e3d-4c5b-4a69-8786-95a4b3c2d1e0"},
                 {"command", nullptr},
                 {"console", false},
                 {"debug", nullptr},
                 {"staging_task_id", "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9"},
                 {"package_state", "STAGED"},
                 {"health_check_type", "port"},
                 {"health_check_timeout", nullptr},
                 {"staging_failed_reason", nullptr},
                 {"staging_failed_description", nullptr},
                 {"diego", true},
                 {"docker_image", nullptr},
                 {"package_updated_at", kCreated},
                 {"detected_start_command", ""},
                 {"enable_ssh", true},
                 {"docker_credentials_json", {{"redacted_message", "[PRIVATE DATA HIDDEN]"}}},
                 {"ports", {8080}},
                 {"space_url", "/v2/spaces/" + space.guid},
                 {"stack_url", std::string("/v2/stacks/") + kStackGuid},
                 {"routes_url", url + "/routes"},
                 {"events_url", url + "/events"},
                 {"service_bindings_url", url + "/service_bindings"},
                 {"route_mappings_url", url + "/route_mappings"}};
  return {{"metadata",
           {{"guid", app.guid}, {"url", url}, {"created_at", kCreated}, {"updated_at", kCreated}}},
          {"entity", entity}};
}

// Has the same metadata and entity shape as appResource. Every space names kOrgGuid, so all of
// them belong to one organization.
json spaceResource(const Space& space) {
  const std::string url = "/v2/spaces/" + space.guid;
  json entity = {{"name", space.name},
                 {"organization_guid", kOrgGuid},
                 {"space_quota_definition_guid", nullptr},
                 {"allow_ssh", true},
                 {"organization_url", std::string("/v2/organizations/") + kOrgGuid},
                 {"developers_url", url + "/developers"},
                 {"managers_url", url + "/managers"},
                 {"auditors_url", url + "/auditors"},
                 {"apps_url", url + "/apps"},
                 {"routes_url", url + "/routes"},
                 {"domains_url", url + "/domains"},
                 {"service_instances_url", url + "/service_instances"},
                 {"app_events_url", url + "/app_events"},
                 {"events_url", url + "/events"},
                 {"security_groups_url", url + "/security_groups"}};
  return {
      {"metadata",
       {{"guid", space.guid}, {"url", url}, {"created_at", kCreated}, {"updated_at", kCreated}}},
      {"entity", entity}};
}

// Accepts 1 to 999999 and gives the fallback for anything else: "0", "-1", "2x" and a missing
// parameter all do. The limit of six digits keeps std::stoi from throwing on a number too large
// for int.
int positiveParam(const httplib::Request& req, const char* name, int fallback) {
  std::string text = req.get_param_value(name);
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  int value = std::stoi(text);
  return value > 0 ? value : fallback;
}

// One page of a list, with the paging members of the v2 API.
json page(const std::string& path, const std::vector<json>& all, const httplib::Request& req,
          int defaultPerPage) {
  int perPage = positiveParam(req, "results-per-page", defaultPerPage);
  int number = positiveParam(req, "page", 1);
  int total = static_cast<int>(all.size());
  // Rounds up: 5 items at 2 per page give (5 + 1) / 2 = 3 pages. An empty list has 0 pages, which
  // makes both links null.
  int pages = total == 0 ? 0 : (total + perPage - 1) / perPage;
  // The declared return type is needed because the two returns differ in type. The link carries
  // the page size in effect, even when it came from the default, so a client following it keeps
  // the same division into pages.
  auto link = [&](int n) -> json {
    if (n < 1 || n > pages) return nullptr;
    return path + "?order-direction=asc&page=" + std::to_string(n) +
           "&results-per-page=" + std::to_string(perPage);
  };
  json resources = json::array();
  // With 5 items at 2 per page, page 2 takes indexes 2 and 3, and page 3 only index 4. Page 4
  // would start at 6, so it answers with an empty list, not an error.
  for (int i = (number - 1) * perPage; i < total && i < number * perPage; ++i) {
    resources.push_back(all[static_cast<std::size_t>(i)]);
  }
  return {{"total_results", total},
          {"total_pages", pages},
          {"prev_url", link(number - 1)},
          {"next_url", link(number + 1)},
          {"resources", resources}};
}

void serveUserSpaces(Core& core, const std::string& userGuid, const httplib::Request& req,
                     httplib::Response& res) {
  // Held until the answer is built, because the loop and spaceResource read the scenario by
  // reference.
  std::lock_guard lock(core.mutex);
  if (userGuid != core.scenario.user.guid) {
    return cfError(res, 404, 20003, "The user could not be found: " + userGuid, "CF-UserNotFound");
  }
  std::vector<json> spaces;
  for (const Space& space : core.scenario.spaces) {
    // Filtering comes before paging, so spaces the user isn't a member of don't count in
    // total_results either.
    if (space.member) spaces.push_back(spaceResource(space));
  }
  SendJson(res, 200, page(req.path, spaces, req, 50));
}

void serveSpaceApps(Core& core, const std::string& spaceGuid, const httplib::Request& req,
                    httplib::Response& res) {
  std::lock_guard lock(core.mutex);
  for (const Space& space : core.scenario.spaces) {
    if (space.guid != spaceGuid) continue;
    std::vector<json> apps;
    for (const App& app : space.apps) apps.push_back(appResource(app, space));
    // The scenario sets the default page size, so a small value makes a client follow next_url;
    // results-per-page in the request still overrides it. A space without apps is a 200 with no
    // resources, unlike an unknown guid, which falls through to the 404.
    return SendJson(res, 200, page(req.path, apps, req, core.scenario.appsPerPage));
  }
  cfError(res, 404, 40004, "The app space could not be found: " + spaceGuid, "CF-SpaceNotFound");
}

// The path names no space, so every space is searched and the first app with this guid answers.
void serveAppEnv(Core& core, const std::string& appGuid, httplib::Response& res) {
  std::lock_guard lock(core.mutex);
  for (const Space& space : core.scenario.spaces) {
    for (const App& app : space.apps) {
      if (app.guid != appGuid) continue;
      json routes = RoutesOf(app, core.httpsPort);
      // The limits and the version guid repeat the memory, disk_quota and version values in
      // appResource; change them together, or the two answers will disagree about the same app.
      json vcap = {{"limits", {{"fds", 16384}, {"mem", 256}, {"disk", 1024}}},
                   {"application_name", app.name},
                   {"application_uris", routes},
                   {"name", app.name},
                   {"space_name", space.name},
                   {"space_id", space.guid},
                   {"uris", routes},
                   {"users", nullptr},
                   {"version", "0b1f2e3d-4c5b-4a69-8786-95a4b3c2d1e0"},
                   {"application_version", "0b1f2e3d-4c5b-4a69-8786-95a4b3c2d1e0"},
                   {"application_id", app.guid}};
      // The app's own variables come from environmentOf, as in appResource, so both endpoints show
      // the same ones.
      return SendJson(res, 200,
                      {{"staging_env_json", json::object()},
                       {"running_env_json", json::object()},
                       {"environment_json", environmentOf(app)},
                       {"system_env_json", {{"VCAP_SERVICES", json::object()}}},
                       {"application_env_json", {{"VCAP_APPLICATION", vcap}}}});
    }
  }
  cfError(res, 404, 100004, "The app could not be found: " + appGuid, "CF-AppNotFound");
}

}  // namespace

// True means that `res` holds an answer, even if it is an error; false means that the path is not
// under /v2/ and `res` was left alone.
bool ServeCloudFoundry(Core& core, const httplib::Request& req, httplib::Response& res) {
  if (req.path.rfind("/v2/", 0) != 0) return false;
  // Comes before routing, so an unauthorized request for an unknown path gets 401 and not 404.
  if (!core.Authorized(req)) {
    cfError(res, 401, 1000, "Invalid Auth Token", "CF-InvalidAuthToken");
    return true;
  }
  // Segments of the decoded path: "/v2/users/U/spaces" -> v2, users, U, spaces.
  std::vector<std::string> s;
  // Starts at 1 to skip the leading slash. Because of `<=`, a trailing slash adds an empty
  // segment: "/v2/users/U/spaces/" has five, fails the size test below and ends as an unknown
  // request.
  for (std::size_t start = 1; start <= req.path.size();) {
    std::size_t end = req.path.find('/', start);
    if (end == std::string::npos) end = req.path.size();
    s.push_back(req.path.substr(start, end - start));
    start = end + 1;
  }
  if (req.method == "GET" && s.size() == 4) {
    // The serve functions return void; the comma operator runs one and then returns true.
    if (s[1] == "users" && s[3] == "spaces") return serveUserSpaces(core, s[2], req, res), true;
    if (s[1] == "spaces" && s[3] == "apps") return serveSpaceApps(core, s[2], req, res), true;
    if (s[1] == "apps" && s[3] == "env") return serveAppEnv(core, s[2], res), true;
  }
  cfError(res, 404, 10000, "Unknown request", "CF-NotFound");
  return true;
}

}  // namespace emulator
