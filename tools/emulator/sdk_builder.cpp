#include "sdk_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "openapi.h"
#include "zip_writer.h"

namespace emulator {

using nlohmann::ordered_json;

namespace {

struct Platform {
  const char* key;
  const char* friendly;
  const char* manifest;   // file name inside the SDK folder
  const char* sourceDir;  // "" or a path ending in "/"; "%s" becomes the module name
  const char* extension;
  std::function<std::string(const std::string& module, const std::string& version)> manifestText;
  std::function<std::string(const std::string& module, const Operation&)> sourceText;
};

std::string upperMethod(const std::string& method) {
  std::string out = method;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Summaries go into comments: one line, and no comment terminator.
std::string commentText(const Operation& op) {
  std::string text = op.summary.empty() ? upperMethod(op.method) + " " + op.path : op.summary;
  std::string out;
  for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  for (std::size_t at; (at = out.find("*/")) != std::string::npos;) out.replace(at, 2, "* /");
  return out;
}

// String literal contents: the path may hold quotes or backslashes.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c == '\n' ? ' ' : c);
  }
  return out;
}

std::string capitalized(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

const std::vector<Platform>& platforms() {
  static const std::vector<Platform> table = {
      {"ios_swift", "iOS Swift", "%s.podspec", "Sources/%s/", ".swift",
       [](const std::string& m, const std::string& v) {
         return "Pod::Spec.new do |s|\n  s.name = '" + m + "'\n  s.version = '" + v +
                "'\n  s.platform = :ios, '13.0'\n  s.source_files = 'Sources/**/*.swift'\nend\n";
       },
       [](const std::string& m, const Operation& op) {
         return "import Foundation\n\n// " + commentText(op) + "\npublic extension " + m +
                "Client {\n  func " + op.name +
                "(completion: @escaping (Result<Data, Error>) -> Void) {\n    send(method: \"" +
                upperMethod(op.method) + "\", path: \"" + literal(op.path) +
                "\", completion: completion)\n  }\n}\n";
       }},
      {"server_swift", "Swift server", "Package.swift", "Sources/%s/", ".swift",
       [](const std::string& m, const std::string&) {
         return "// swift-tools-version:5.5\nimport PackageDescription\n\nlet package = Package(\n"
                "  name: \"" +
                m + "\",\n  products: [.library(name: \"" + m + "\", targets: [\"" + m +
                "\"])],\n  targets: [.target(name: \"" + m + "\")]\n)\n";
       },
       [](const std::string& m, const Operation& op) {
         return "import Foundation\n\n// " + commentText(op) + "\nextension " + m +
                "Client {\n  public func " + op.name +
                "() async throws -> Data {\n    try await send(\"" + upperMethod(op.method) +
                "\", \"" + literal(op.path) + "\")\n  }\n}\n";
       }},
      {"android", "Android", "build.gradle", "src/main/java/io/vantle/sdk/", ".java",
       [](const std::string& m, const std::string& v) {
         return "apply plugin: 'com.android.library'\n\ngroup = 'io.vantle.sdk'\nversion = '" + v +
                "'\narchivesBaseName = '" + m + "'\n";
       },
       [](const std::string& m, const Operation& op) {
         return "package io.vantle.sdk;\n\n/** " + commentText(op) + " */\npublic final class " +
                capitalized(op.name) + " {\n  public static Call call(" + m +
                "Client client) {\n    return client.send(\"" + upperMethod(op.method) + "\", \"" +
                literal(op.path) + "\");\n  }\n}\n";
       }},
      {"go", "Go", "go.mod", "", ".go",
       [](const std::string& m, const std::string&) {
         return "module example.com/" + m + "\n\ngo 1.19\n";
       },
       [](const std::string&, const Operation& op) {
         return "package sdk\n\n// " + capitalized(op.name) + ": " + commentText(op) +
                "\nfunc (c *Client) " + capitalized(op.name) +
                "() (*Response, error) {\n\treturn c.send(\"" + upperMethod(op.method) + "\", \"" +
                literal(op.path) + "\")\n}\n";
       }},
      {"js", "JavaScript", "package.json", "src/", ".js",
       [](const std::string& m, const std::string& v) {
         return "{\n  \"name\": \"" + literal(m) + "\",\n  \"version\": \"" + literal(v) +
                "\",\n  \"main\": \"src/index.js\"\n}\n";
       },
       [](const std::string&, const Operation& op) {
         return "// " + commentText(op) + "\nexport function " + op.name +
                "(client, options = {}) {\n  return client.send('" + upperMethod(op.method) +
                "', \"" + literal(op.path) + "\", options);\n}\n";
       }},
  };
  return table;
}

const Platform* findPlatform(const std::string& key) {
  for (const Platform& p : platforms()) {
    if (key == p.key) return &p;
  }
  return nullptr;
}

// The SDK name becomes a folder and an identifier: keep it to safe characters.
std::string moduleName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) && c < 0x80) out.push_back(static_cast<char>(c));
    if (c == '_' || c == '-') out.push_back('_');
  }
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(0, "Sdk");
  return out;
}

std::string fill(const std::string& pattern, const std::string& module) {
  std::string out = pattern;
  for (std::size_t at; (at = out.find("%s")) != std::string::npos;) out.replace(at, 2, module);
  return out;
}

std::string infoText(const ordered_json& document, const char* key, const char* fallback) {
  if (document.is_object() && document.contains("info") && document.at("info").is_object() &&
      document.at("info").contains(key) && document.at("info").at(key).is_string()) {
    return document.at("info").at(key).get<std::string>();
  }
  return fallback;
}

std::vector<ZipEntry> sdkEntries(const std::string& name, const Platform& platform,
                                 const ordered_json& document) {
  const std::string module = moduleName(name);
  const std::string folder = module + "/";
  const std::vector<Operation> operations = OperationsOf(document);
  const std::string title = infoText(document, "title", module.c_str());
  const std::string version = infoText(document, "version", "1.0.0");

  std::string readme = "# " + module + "\n\nClient SDK for " + title + " " + version + ", for " +
                       platform.friendly +
                       ".\n\nBuilt by the vantle emulator, a local stand-in for the generator "
                       "service; it is for tests only.\n\n## Operations\n\n"
                       "| Method | Path | Function |\n|---|---|---|\n";
  for (const Operation& op : operations) {
    readme += "| " + upperMethod(op.method) + " | " + op.path + " | " + op.name + " |\n";
  }

  std::vector<ZipEntry> entries;
  entries.push_back({folder, "", 040755, true});
  entries.push_back({folder + "README.md", readme, 0100644, true});
  entries.push_back({folder + fill(platform.manifest, module),
                     platform.manifestText(module, version), 0100644, true});
  const std::string sourceDir = folder + fill(platform.sourceDir, module);
  for (const Operation& op : operations) {
    // Java wants one public class per file, named like the file.
    std::string file = std::string(platform.key) == "android" ? capitalized(op.name) : op.name;
    entries.push_back(
        {sourceDir + file + platform.extension, platform.sourceText(module, op), 0100644, true});
  }
  return entries;
}

// Filler ---------------------------------------------------------------------

// splitmix64: small, fast, and the same sequence everywhere.
class FillerRandom {
 public:
  explicit FillerRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

constexpr const char* kNouns[] = {
    "account", "address", "invoice", "order",  "item",     "customer", "payment", "refund",
    "product", "price",   "catalog", "cart",   "shipment", "carrier",  "parcel",  "warehouse",
    "stock",   "review",  "rating",  "coupon", "discount", "tax",      "region",  "currency",
    "user",    "session", "token",   "role",   "policy",   "audit",    "event",   "webhook",
    "report",  "metric",  "quota",   "plan",   "tenant",   "project",  "member",  "note"};
constexpr const char* kVerbs[] = {"get",    "list",  "create", "update",  "delete", "find",
                                  "search", "patch", "cancel", "approve", "export", "sync"};
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
constexpr const char* kTypes[] = {"String", "Int", "Bool", "Double", "Date", "Data"};

template <std::size_t N>
const char* pick(FillerRandom& random, const char* const (&words)[N]) {
  return words[random.Below(N)];
}

std::string padded(std::size_t number, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*zu", width, number);
  return text;
}

std::string hex(FillerRandom& random, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) out += kDigits[random.Below(16)];
  return out;
}

// One generated source file of about `size` bytes: a model type with its
// fields and request functions, the way generators write them.
std::string fillerSource(FillerRandom& random, const std::string& type, std::size_t size) {
  std::string out;
  out.reserve(size + 1024);
  out += "// " + type + ": generated by the vantle emulator, a local stand-in for the\n";
  out += "// generator service. Do not edit: changes are lost on the next generation.\n\n";
  out += "public struct " + type + " {\n";
  std::size_t fields = 4 + random.Below(12);
  for (std::size_t i = 0; i < fields; ++i) {
    std::string field = std::string(pick(random, kNouns)) + capitalized(pick(random, kNouns));
    out +=
        "    /// The " + field + " of the " + pick(random, kNouns) + ", as the service sends it.\n";
    out += "    public var " + field + ": " + pick(random, kTypes) + (random.Below(3) ? "?" : "") +
           "\n";
  }
  out += "}\n";
  while (out.size() < size) {
    std::string noun = pick(random, kNouns), other = pick(random, kNouns);
    std::string verb = pick(random, kVerbs);
    std::string function =
        verb + capitalized(noun) + capitalized(other) + padded(random.Below(1000), 3);
    std::string limit = std::to_string(10 + random.Below(490));
    out += "\n/// " + capitalized(verb) + "s the " + other + " of a " + noun + ".\n";
    out += "///\n/// - Parameter " + noun + "Id: the " + noun + " to look at.\n";
    out += "/// - Returns: a page of at most `limit` " + other + " records.\n";
    // Examples carry sample values, as generated documentation does.
    out += "/// - Example: {\"id\": \"" + hex(random, 8) + "-" + hex(random, 4) + "-4" +
           hex(random, 3) + "-8" + hex(random, 3) + "-" + hex(random, 12) + "\", \"" + other +
           "Count\": " + std::to_string(random.Below(100000)) + ", \"etag\": \"" + hex(random, 16) +
           "\", \"updatedAt\": \"20" + padded(10 + random.Below(15), 2) + "-" +
           padded(1 + random.Below(12), 2) + "-" + padded(1 + random.Below(28), 2) + "T" +
           padded(random.Below(24), 2) + ":" + padded(random.Below(60), 2) + ":" +
           padded(random.Below(60), 2) + "Z\"}\n";
    out += "public func " + function + "(_ " + noun + "Id: String, limit: Int = " + limit +
           ") -> Request<" + type + "> {\n";
    out += "    let path = \"/" + noun + "s/\" + " + noun + "Id + \"/" + other + "s\"\n";
    out += "    if " + noun + "Id.isEmpty {\n        return .failed(.missingParameter(\"" + noun +
           "Id\"))\n    }\n";
    out += "    var query = [\"limit\": String(limit)]\n";
    if (random.Below(2)) {
      out += "    query[\"order\"] = \"" + std::string(random.Below(2) ? "asc" : "desc") + "\"\n";
    }
    out += "    return client.send(method: \"" + std::string(pick(random, kMethods)) +
           "\", path: path, query: query, timeout: " + std::to_string(5 + random.Below(55)) +
           ")\n}\n";
  }
  return out;
}

std::string fillerData(FillerRandom& random, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word = random.Next();
    for (std::size_t b = 0; b < 8 && i + b < size; ++b) {
      out[i + b] = static_cast<char>((word >> (8 * b)) & 0xFF);
    }
  }
  return out;
}

}  // namespace

bool IsKnownPlatform(const std::string& platform) { return findPlatform(platform) != nullptr; }

std::vector<std::string> SdkEntryNames(const std::string& name, const std::string& platform,
                                       const ordered_json& document) {
  std::vector<std::string> names;
  const Platform* p = findPlatform(platform);
  if (p == nullptr) return names;
  for (const ZipEntry& entry : sdkEntries(name, *p, document)) names.push_back(entry.name);
  return names;
}

std::string BuildSdkArchive(const std::string& name, const std::string& platform,
                            const ordered_json& document) {
  const Platform* p = findPlatform(platform);
  if (p == nullptr) return {};
  return BuildZip(sdkEntries(name, *p, document));
}

void WriteSdkArchive(const std::string& path, const std::string& name, const std::string& platform,
                     const ordered_json& document, std::uint64_t fillerBytes) {
  const Platform* p = findPlatform(platform);
  if (p == nullptr) throw std::runtime_error("unknown platform " + platform);
  if (fillerBytes > kMaxSdkFillerBytes) throw std::runtime_error("too much SDK filler");

  // Written under a temporary name: a reader never sees half an archive.
  const std::string temporary = path + ".part";
  try {
    ZipFileWriter zip(temporary);
    for (const ZipEntry& entry : sdkEntries(name, *p, document)) zip.Add(entry);

    const std::string module = moduleName(name);
    const std::string sources = module + "/" + fill(p->sourceDir, module) + "generated/";
    const std::string assets = module + "/assets/";
    // Bigger archives get bigger files, so that the entries stay well within
    // what plain ZIP can count.
    const std::size_t meanSource = std::size_t{32} << 10;
    const std::size_t sourceScale =
        static_cast<std::size_t>(fillerBytes / (std::uint64_t{512} << 20)) + 1;
    const std::size_t meanSize = meanSource * sourceScale;
    constexpr std::size_t kMaxEntries = 60000;
    constexpr std::size_t kDataFileSize = std::size_t{1} << 20;
    // Fast deflate: gigabytes of filler must not keep the emulator busy for minutes.
    constexpr int kFillerLevel = 1;

    FillerRandom random(0x76616E746C65ull);  // fixed: the same filler every time
    const std::uint64_t sourceBudget = fillerBytes / 4 * 3;
    std::uint64_t added = 0;
    for (std::size_t i = 1; added < sourceBudget && zip.Entries() < kMaxEntries; ++i) {
      const std::string type = "Model" + padded(i, 5);
      std::string text = fillerSource(random, type, meanSize / 2 + random.Below(meanSize));
      std::string file = p->key == std::string("android") ? type : "model_" + padded(i, 5);
      added +=
          zip.Add({sources + file + p->extension, std::move(text), 0100644, true}, kFillerLevel);
    }
    for (std::size_t i = 1; added < fillerBytes && zip.Entries() < kMaxEntries + 4000; ++i) {
      const auto size =
          static_cast<std::size_t>(std::min<std::uint64_t>(kDataFileSize, fillerBytes - added));
      added += zip.Add(
          {assets + "blob_" + padded(i, 4) + ".bin", fillerData(random, size), 0100644, false});
    }
    zip.Finish();
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace emulator
