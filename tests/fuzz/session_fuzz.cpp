// Arbitrary bytes as the Cloud Foundry session file, then what a token
// renewal does with it: the store reads the file and saves a new token pair
// through its rewrite. Nothing may crash or throw; a file past the bounds or
// one that does not hold a JSON value is reported and left byte for byte;
// any other file is rewritten to a bounded size, holds the new pair and
// every member the store does not model, and reads back as the store held it.

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz.h"
#include "sdk/configuration/cf_config.h"
#include "sdk/configuration/cf_config_adapter.h"
#include "sdk/configuration/persistor.h"
#include "sdk/json_bounds.h"

namespace fuzz {
namespace {

using json = nlohmann::ordered_json;
namespace configuration = sdk::configuration;

constexpr const char* kNewAccess = "bearer fuzz-access";
constexpr const char* kNewRefresh = "fuzz-refresh";

// Peak resident size allowed for the whole process. The bounds on the file
// keep one run to a few hundred MiB at worst; past this something builds up
// without bound. Generous, as the sanitizers add their own share.
constexpr long kPeakKiB = 3L * 1024 * 1024;

const std::string& scratchFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if ((tmp == nullptr || *tmp == '\0') && std::filesystem::is_directory("/dev/shm")) {
      base = "/dev/shm";
    }
    std::string dir = base + "/vantle-session-fuzz-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) throw Violation("no scratch directory");
    static struct Cleanup {
      std::string dir;
      ~Cleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
      }
    } cleanup{dir};
    std::filesystem::create_directories(dir + "/.cf");
    return dir + "/.cf/config.json";
  }();
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeAll(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "the scratch file could not be written");
}

// Everything the adapter tells about the session, as one text.
std::string snapshot(configuration::cfConfigAdapter& cf) {
  const auto org = cf.OrganizationFields();
  const auto space = cf.SpaceFields();
  const auto& q = org.QuotaDefinition;
  json out = json::array({cf.APIEndpoint(),
                          cf.APIVersion(),
                          cf.AuthenticationEndpoint(),
                          cf.LoggregatorEndpoint(),
                          cf.DopplerEndpoint(),
                          cf.UAAEndpoint(),
                          cf.RoutingAPIEndpoint(),
                          cf.SSHOAuthClient(),
                          cf.UAAToken(),
                          cf.UAARefreshToken(),
                          cf.MinCFCLIVersion(),
                          cf.MinRecommendedCFCLIVersion(),
                          cf.IsSSLDisabled(),
                          cf.Trace(),
                          cf.ColorEnabled(),
                          cf.Locale(),
                          org.GUID,
                          org.Name,
                          q.GUID,
                          q.Name,
                          q.MemoryLimitInMB,
                          q.InstanceMemoryLimitInMB,
                          q.RoutesLimit,
                          q.ServicesLimit,
                          q.NonBasicServicesAllowed,
                          q.AppInstanceLimit,
                          space.GUID,
                          space.Name,
                          space.AllowSSH});
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Whether the store reads `doc` as a session of the format version it knows.
bool isVersion3(const json& doc) {
  if (!doc.is_object()) return false;
  auto it = doc.find("ConfigVersion");
  return it != doc.end() && it->is_number_integer() && it->get<int64_t>() == 3;
}

// The members a version 3 file holds at its top level that the store models.
bool modelled(const std::string& key) {
  static const json shape = sdk::codec::ToJson(configuration::CFConfigData{});
  return shape.contains(key);
}

// Each member the store does not model, by the modelled member it follows
// ("" for the start of the object), in order.
std::map<std::string, std::vector<std::string>> unknownPlaces(const json& doc) {
  std::map<std::string, std::vector<std::string>> places;
  std::string anchor;
  for (const auto& m : doc.items()) {
    if (modelled(m.key())) {
      anchor = m.key();
    } else {
      places[anchor].push_back(m.key());
    }
  }
  return places;
}

// The input as the store's reader sees it: a JSON value within the bounds,
// or nothing.
std::optional<json> parsedWithinBounds(std::string_view bytes) {
  if (bytes.size() > configuration::kMaxConfigFileBytes) return std::nullopt;
  if (sdk::NestsDeeperThan(bytes, sdk::kMaxJSONNesting)) return std::nullopt;
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  if (configuration::IndentedSizeOver(value, configuration::kMaxConfigFileBytes) >
      configuration::kMaxConfigFileBytes) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

int FuzzSessionFile(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& path = scratchFile();
  writeAll(path, input);

  std::vector<std::string> errors;
  const auto handler = [&errors](const sdk::Error& e) { errors.push_back(e.Message()); };
  std::string kept;
  try {
    auto cf = configuration::createCFConfigAdapterFromPersistor(
        configuration::NewCFConfigDiskPersistor(path), handler);
    (void)cf->UAAToken();
    cf->SetUAATokens(kNewAccess, kNewRefresh);
    Check(cf->UAAToken() == kNewAccess && cf->UAARefreshToken() == kNewRefresh,
          "the store does not hold the new pair");
    kept = snapshot(*cf);
  } catch (const Violation&) {
    throw;
  } catch (const std::exception& e) {
    throw Violation(std::string("the store threw: ") + e.what());
  }

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  Check(usage.ru_maxrss < kPeakKiB, "the process grew past its memory bound");

  const std::string written = readAll(path);
  const std::optional<json> read = parsedWithinBounds(input);
  const bool blank = input.find_first_not_of(" \t\r\n") == std::string::npos;
  // Past the bounds, or not a JSON object: reported, and never rewritten.
  if (!blank && (!read || !(read->is_object() || read->is_null()))) {
    Check(written == input, "a file that cannot be read as a session was rewritten");
    Check(!errors.empty(), "a file that cannot be read as a session was not reported");
    return 0;
  }
  // A rewrite past the bound is refused and reported; the file stays.
  const std::string tooLarge = "write " + path + ": larger than " +
                               std::to_string(configuration::kMaxConfigFileBytes) + " bytes";
  if (errors == std::vector<std::string>{tooLarge}) {
    Check(written == input, "a rewrite refused for its size changed the file");
    return 0;
  }
  Check(errors.empty(), "a readable session file was reported: " +
                            (errors.empty() ? std::string() : errors.front()));

  Check(written.size() <= configuration::kMaxConfigFileBytes,
        "the rewrite is larger than the bound");
  Check(!sdk::NestsDeeperThan(written, sdk::kMaxJSONNesting), "the rewrite nests too deep");
  const json back = json::parse(written, nullptr, false);
  Check(back.is_object(), "the rewrite is not a JSON object");
  Check(isVersion3(back), "the rewrite is not of version 3");
  Check(back.value("AccessToken", json()) == kNewAccess &&
            back.value("RefreshToken", json()) == kNewRefresh,
        "the rewrite does not hold the new pair");

  // A version 3 session keeps every member the store does not model, with its
  // value, after the member it followed in the file (the store writes its
  // own members in its own order), in the order they had there.
  if (read && isVersion3(*read)) {
    for (const auto& m : read->items()) {
      if (modelled(m.key())) continue;
      Check(back.contains(m.key()) && back[m.key()] == m.value(),
            "the member \"" + m.key() + "\" was not kept as it was");
    }
    Check(unknownPlaces(*read) == unknownPlaces(back),
          "the members the store does not model moved");
  }

  // The rewrite reads back as the store held it.
  std::vector<std::string> rereadErrors;
  auto again = configuration::createCFConfigAdapterFromPersistor(
      configuration::NewCFConfigDiskPersistor(path),
      [&rereadErrors](const sdk::Error& e) { rereadErrors.push_back(e.Message()); });
  const std::string reread = snapshot(*again);
  Check(rereadErrors.empty(), "the rewrite could not be read again");
  Check(reread == kept, "the rewrite reads back as " + reread + ", the store held " + kept);
  return 0;
}

std::vector<std::string> SessionFileSeeds() {
  using namespace std::string_literals;
  json session = {
      {"HostSchema", 7},
      {"ConfigVersion", 3},
      {"Target", "https://api.example.test"},
      {"APIVersion", "2.150.0"},
      {"AuthorizationEndpoint", "https://login.example.test"},
      {"AccessToken", "bearer old"},
      {"RefreshToken", "r-old"},
      {"TokenExpiry", 1767225600},
      {"OrganizationFields",
       {{"GUID", "org-guid"},
        {"Name", "org"},
        {"Roles", {"OrgManager"}},
        {"QuotaDefinition",
         {{"name", "q"}, {"memory_limit", 1024}, {"total_reserved_route_ports", 5}}}}},
      {"SpaceFields", {{"GUID", "space-guid"}, {"Name", "dev"}, {"AllowSSH", true}}},
      {"PluginRepos",
       json::array({{{"Name", "CF-Community"}, {"URL", "https://cf.test"}, {"Signed", true}},
                    {{"Name", "CF-Community"}, {"URL", "https://cf.test"}},
                    nullptr})},
      {"Telemetry", {{"Enabled", false}, {"Endpoints", json::array()}}},
  };
  json wrongTypes = session;
  wrongTypes["Target"] = 5;
  wrongTypes["SSLDisabled"] = "yes";
  wrongTypes["SpaceFields"] = json::array();
  wrongTypes["OrganizationFields"]["QuotaDefinition"]["total_reserved_route_ports"] = "x";
  json version2 = session;
  version2["ConfigVersion"] = 2;
  json deep = session;
  json inner = json::array();
  for (int i = 0; i < 505; ++i) inner = json::array({inner});
  deep["Deep"] = inner;
  return {
      "",
      " \n",
      session.dump(2),
      session.dump(),
      wrongTypes.dump(2),
      version2.dump(2),
      deep.dump(),
      "{\"ConfigVersion\":3,\"Deep\":" + std::string(600, '[') + std::string(600, ']') + "}",
      "{\"ConfigVersion\": 3, \"AccessToken\": \"bearer \\u0000\\ud83d\\ude00\"}",
      "{\"ConfigVersion\": 3,}",
      "{\"ConfigVersion\": 3, \"Big\": 1e999}",
      "{\"ConfigVersion\": 3.0, \"Kept\": 1}",
      "[1, 2]",
      "null",
      "\"session\"",
      "{\"ConfigVersion\": 3, \"a\": 1, \"a\": 2}",
  };
}

}  // namespace fuzz
