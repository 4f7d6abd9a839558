// Plain documents: each app's OpenAPI document at its route, and the
// documents of the "user's machine", at any path the scenario names.

#include "core.h"

namespace emulator {

namespace {

void serve(httplib::Response& res, const Document& doc) {
  res.status = doc.status;
  res.set_content(doc.content, doc.contentType.c_str());
}

}  // namespace

void ServeDocuments(Core& core, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET" || req.method == "HEAD") {
    std::lock_guard lock(core.mutex);
    // An app's default route is "/apps/NAME" on the HTTPS listener; the
    // plug-in appends OPENAPI_SPEC to it without a separator.
    if (req.path.rfind("/apps/", 0) == 0) {
      for (const Space& space : core.scenario.spaces) {
        for (const App& app : space.apps) {
          const std::string prefix = "/apps/" + app.name;
          if (!app.openapiSpec || req.path.rfind(prefix, 0) != 0 ||
              req.path.substr(prefix.size()) != *app.openapiSpec) {
            continue;
          }
          if (app.document.content.empty()) break;
          return serve(res, app.document);
        }
      }
    }
    auto it = core.scenario.documents.find(req.path);
    if (it != core.scenario.documents.end()) return serve(res, it->second);
  }
  res.status = 404;
  res.set_content("404 Not Found: no document at " + req.path + "\n", "text/plain");
}

}  // namespace emulator
