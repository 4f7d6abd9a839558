#include "sdk/configuration/persistor.h"

#include <nlohmann/json.hpp>

#include "sdk/files/files.h"

namespace sdk::configuration {
namespace {

std::string parentDir(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string JSONErrorText(const std::exception& e) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

Result<std::string> EncodeIndentedJSON(const nlohmann::ordered_json& data) {
  try {
    // Invalid UTF-8 in a text becomes U+FFFD rather than failing the save.
    return data.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::ordered_json::exception& e) {
    return Error("json: " + JSONErrorText(e));
  }
}

Status DiskPersistor::Load(nlohmann::ordered_json& data) {
  auto bytes = sdk::files::ReadFile(filePath_);
  if (!bytes) return bytes.error();
  try {
    data = nlohmann::ordered_json::parse(*bytes);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    bool blank = bytes->find_first_not_of(" \t\r\n") == std::string::npos;
    return Error("invalid JSON in " + filePath_ + ": " + JSONErrorText(e),
                 blank ? Error::Kind::Empty : Error::Kind::Malformed);
  }
  return std::nullopt;
}

Status DiskPersistor::Save(const nlohmann::ordered_json& data) {
  auto text = EncodeIndentedJSON(data);
  if (!text) return text.error();
  if (!sdk::files::FileExists(filePath_)) {
    if (auto err = sdk::files::MkdirAll(parentDir(filePath_), 0700)) return err;
  }
  return sdk::files::WriteFileAtomically(filePath_, *text, 0600);
}

}  // namespace sdk::configuration
