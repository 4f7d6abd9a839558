#include "plugin/api/app_table.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/api/cloud_foundry.h"
#include "plugin/i18n/i18n.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::api {
namespace {

using i18n::T;
using sdk::terminal::ColorizeBold;

constexpr sdk::terminal::Color kRed = 31;
constexpr sdk::terminal::Color kGreen = 32;
constexpr sdk::terminal::Color kMagenta = 35;

// Apps looked at once by the listing; each makes one request at a time,
// so at most 12 transfers are in flight, spread over the API's, the
// routes' and the service's hosts (the transport opens at most 6
// connections to each and queues the rest).
constexpr size_t kAppsInFlight = 12;

constexpr size_t kLongName = 30;
constexpr size_t kShortName = 26;

struct RuntimeRule {
  const char* lower;
  const char* capitalised;
  const char* label;
};

// Tested in this order; the first match wins, so "mongodb" reads as GO.
constexpr RuntimeRule kRuntimes[] = {
    {"swift", "Swift", "Swift"},    {"java", "Java", "Java"}, {"node", "Node", "Node"},
    {".net", ".NET", "ASP.NET"},    {"go", "Go", "GO"},       {"php", "Php", "PHP"},
    {"python", "Python", "Python"}, {"ruby", "Ruby", "Ruby"}, {"tomcat", "Tomcat", "Tomcat"},
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string getRuntime(const std::string& detectedBuildpack, const std::string& buildpack) {
  // Only one text is examined: a set buildpack that matches nothing is not
  // second-guessed by the detected one.
  const std::string& examined = buildpack.empty() ? detectedBuildpack : buildpack;
  if (!examined.empty()) {
    for (const RuntimeRule& rule : kRuntimes) {
      if (examined.find(rule.lower) != std::string::npos ||
          examined.find(rule.capitalised) != std::string::npos) {
        return T(rule.label);
      }
    }
  }
  return ColorizeBold(T("Unknown"), kRed);
}

std::string getColorizedState(const std::string& state) {
  if (state == "STOPPED") return ColorizeBold(T("STOPPED"), kMagenta);
  if (state == "STARTED") return ColorizeBold(T("STARTED"), kGreen);
  return ColorizeBold(T("UNKNOWN"), kRed);
}

std::string getCharacter(bool isValid) {
  return isValid ? ColorizeBold("\u2713", kGreen) : ColorizeBold("X", kMagenta);
}

std::string shortenedAppName(const std::string& name) {
  if (name.size() < kLongName) return name;
  // The cut moves back to the start of a character it would split (at most
  // three bytes), so the table never shows a broken character.
  size_t cut = kShortName;
  while (cut > kShortName - 3 && isContinuationByte(name[cut])) --cut;
  if (isContinuationByte(name[cut])) cut = kShortName;
  return name.substr(0, cut) + "...";
}

sdk::Result<AppTable> cloudFoundryAPI::appTable(OpenAPIValidator* validator_,
                                                const std::vector<models::CFAppsResource>& apps,
                                                const std::string& apiURL_, bool withURLs) {
  std::vector<std::string> headers = {T("Name"), T("State"), T("Runtime Type"), T("Valid")};
  if (withURLs) headers.push_back(T("Open API URL"));
  AppTable table = sdk::terminal::NewPrintableTable(std::cout, std::move(headers));

  // One app's row, or the failure that ends the listing. The steps of one
  // app keep their order: environment, probe of the route, validation.
  using Row = sdk::Result<std::vector<std::string>>;
  auto lookAt = [&](const models::CFAppsResource& app) -> Row {
    auto endpoint = findOpenAPIEndpoint(app, apiURL_);
    if (!endpoint) return endpoint.error();

    // Only started apps are judged, and the service gets the plain URL (a
    // colour sequence would break it); an app that names no document is not
    // valid without asking.
    bool valid = false;
    if (app.Entity.State == "STARTED" && validator_ != nullptr &&
        endpoint->kind != AppDocumentEndpoint::Kind::NotSet) {
      valid = !validator_->ValidateOpenAPIDefinitionFromURL(endpoint->url).has_value();
    }

    std::vector<std::string> row = {shortenedAppName(sdk::terminal::SanitizeLine(app.Entity.Name)),
                                    getColorizedState(app.Entity.State),
                                    getRuntime(app.Entity.DetectedBuildpack, app.Entity.Buildpack),
                                    getCharacter(valid)};
    if (withURLs) row.push_back(endpoint->DisplayText());
    return row;
  };

  // Several apps are looked at once, taken in list order. Once an app has
  // failed, no later one is started: the failure shown is the first in list
  // order, as if they were looked at one after another, and every app before
  // it has been looked at whole. An exception (the configuration error
  // handler's, when a renewed token cannot be saved; a failed allocation) is
  // a failure too: it is kept at its app's place and raised again here, on
  // the command's thread, where the sequential listing would have raised it.
  const size_t count = apps.size();
  std::vector<std::optional<Row>> rows(count);
  std::vector<std::exception_ptr> raised(count);
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailure{count};
  auto worker = [&]() noexcept {
    for (size_t i; (i = next++) < count && i < firstFailure;) {
      try {
        rows[i] = lookAt(apps[i]);
        if (rows[i]->ok()) continue;
      } catch (...) {
        raised[i] = std::current_exception();
      }
      size_t known = firstFailure;
      while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
      }
    }
  };
  std::vector<std::thread> workers;
  for (size_t w = 1; w < std::min(kAppsInFlight, count); ++w) {
    // Fewer threads than wished for only make the listing slower.
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (auto& w : workers) w.join();

  for (size_t i = 0; i < count; ++i) {
    if (raised[i]) std::rethrow_exception(raised[i]);
    if (!rows[i]->ok()) return rows[i]->error();
    table->Add(**rows[i]);
  }
  return table;
}

sdk::Result<AppTable> cloudFoundryAPI::prettyPrintAppsWithURLs(
    OpenAPIValidator* validator_, const std::vector<models::CFAppsResource>& apps,
    const std::string& apiURL_) {
  return appTable(validator_, apps, apiURL_, true);
}

sdk::Result<AppTable> cloudFoundryAPI::prettyPrintAppsWithoutURLs(
    OpenAPIValidator* validator_, const std::vector<models::CFAppsResource>& apps,
    const std::string& apiURL_) {
  return appTable(validator_, apps, apiURL_, false);
}

}  // namespace plugin::api
