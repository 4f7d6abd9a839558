#include "sdk_builder.h"

#include <cctype>
#include <functional>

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

}  // namespace emulator
