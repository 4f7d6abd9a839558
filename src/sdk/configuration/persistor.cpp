#include "sdk/configuration/persistor.h"

#include <nlohmann/json.hpp>

#include "sdk/files/files.h"
#include "sdk/json_bounds.h"
#include "sdk/json_reader.h"
#include "sdk/platform/paths.h"

namespace sdk::configuration {
namespace {

std::string parentDir(const std::string& path) {
  return platform::ParentDirectory(platform::NativePathStyle(), path);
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

namespace {

using json = nlohmann::ordered_json;

// Invalid UTF-8 in a text becomes U+FFFD rather than failing the save.
std::string dumped(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// What the library's indented form writes, but that a number whose text
// `texts` holds at its place keeps that text while its value is the same.
void writeIndented(const json& value, const sdk::NumberTexts& texts, std::string& place,
                   std::size_t depth, std::string& out) {
  if (value.is_number()) {
    auto kept = texts.find(place);
    if (kept != texts.end()) {
      json asRead;
      sdk::ParseJSON(kept->second, asRead);
      if (asRead == value) {
        out += kept->second;
        return;
      }
    }
  }
  if (!value.is_structured() || value.empty()) {
    out += dumped(value, 2);
    return;
  }
  const bool object = value.is_object();
  out += object ? "{\n" : "[\n";
  const std::string indent(2 * (depth + 1), ' ');
  const std::size_t placeSize = place.size();
  std::size_t index = 0;
  for (const auto& member : value.items()) {
    if (index > 0) out += ",\n";
    out += indent;
    place += '/';
    if (object) {
      out += dumped(json(member.key()), -1);
      out += ": ";
      place += member.key();
    } else {
      place += std::to_string(index);
    }
    writeIndented(member.value(), texts, place, depth + 1, out);
    place.resize(placeSize);
    ++index;
  }
  out += '\n';
  out.append(2 * depth, ' ');
  out += object ? '}' : ']';
}

}  // namespace

Result<std::string> EncodeIndentedJSON(const nlohmann::ordered_json& data,
                                       const sdk::NumberTexts& texts) {
  try {
    if (texts.empty()) return dumped(data, 2);
    std::string out;
    std::string place;
    writeIndented(data, texts, place, 0, out);
    return out;
  } catch (const nlohmann::ordered_json::exception& e) {
    return Error("json: " + JSONErrorText(e));
  }
}

std::uint64_t IndentedSizeOver(const nlohmann::ordered_json& data, std::uint64_t bound) {
  std::uint64_t size = 0;
  // Each member or element takes a line indented two blanks per level; its
  // own text is counted by the library's measure only for scalars.
  const auto walk = [&](const auto& self, const nlohmann::ordered_json& v,
                        std::uint64_t depth) -> void {
    if (size > bound) return;
    if (v.is_object() || v.is_array()) {
      size += 2;  // the brackets
      if (v.empty()) return;
      size += 2 * depth;  // the indentation of the closing bracket
      if (v.is_object()) {
        for (const auto& m : v.items()) {
          // Indentation, quoted key, ": ", and a line feed before it and
          // a comma after it (one comma fewer than members: the line feed
          // after the opening bracket makes up for it).
          size += 2 * (depth + 1) + m.key().size() + 2 + 2 + 2;
          self(self, m.value(), depth + 1);
          if (size > bound) return;
        }
      } else {
        for (const auto& e : v) {
          size += 2 * (depth + 1) + 2;
          self(self, e, depth + 1);
          if (size > bound) return;
        }
      }
      return;
    }
    if (v.is_string()) {
      // Escapes only lengthen a text; at least its bytes and quotes.
      size += v.get_ref<const std::string&>().size() + 2;
    } else {
      size += v.dump().size();
    }
  };
  walk(walk, data, 0);
  return size;
}

std::optional<Error> NotARecord(const nlohmann::ordered_json& v, const std::string& record) {
  if (v.is_object() || v.is_null()) return std::nullopt;
  return Error("json: cannot unmarshal " + std::string(v.type_name()) + " into " + record,
               Error::Kind::Malformed);
}

Status DiskPersistor::Load(nlohmann::ordered_json& data) {
  auto bytes = sdk::files::ReadRegularFile(filePath_, kMaxConfigFileBytes);
  if (!bytes) return bytes.error();
  // Past the depth bound the parser itself would recurse too deep.
  if (auto refused = sdk::RefusedShape(*bytes, sdk::kFileJSON)) {
    return Error("invalid JSON in " + filePath_ + ": " + *refused);
  }
  nlohmann::ordered_json parsed;
  sdk::NumberTexts texts;
  try {
    sdk::ParseJSON(*bytes, parsed, sdk::JSONEnd::Whole, &texts);
  } catch (const nlohmann::ordered_json::exception& e) {
    // Not only syntax: a number past the range of a double fails too.
    bool blank = bytes->find_first_not_of(" \t\r\n") == std::string::npos;
    return Error("invalid JSON in " + filePath_ + ": " + JSONErrorText(e),
                 blank ? Error::Kind::Empty : Error::Kind::Malformed);
  }
  bytes->clear();
  bytes->shrink_to_fit();
  // A compact file can grow manyfold once indented (with the square of its
  // depth): what a rewrite would write is bounded as what is read.
  if (IndentedSizeOver(parsed, kMaxConfigFileBytes) > kMaxConfigFileBytes) {
    return Error("invalid JSON in " + filePath_ + ": larger than " +
                 std::to_string(kMaxConfigFileBytes) + " bytes once indented");
  }
  data = std::move(parsed);
  numberTexts_ = std::move(texts);
  return std::nullopt;
}

Status DiskPersistor::Save(const nlohmann::ordered_json& data) {
  auto text = EncodeIndentedJSON(data, numberTexts_);
  if (!text) return text.error();
  // Load refuses such a file: written, it would lock every later command
  // out, and the pair of a renewal with it.
  if (text->size() > kMaxConfigFileBytes) {
    return Error("write " + filePath_ + ": larger than " + std::to_string(kMaxConfigFileBytes) +
                 " bytes");
  }
  if (!sdk::files::FileExists(filePath_)) {
    if (auto err = sdk::files::MkdirAll(parentDir(filePath_), 0700)) return err;
  }
  return sdk::files::WriteFileAtomically(filePath_, *text, 0600);
}

}  // namespace sdk::configuration
