#include "plugin/models/codec.h"

#include <limits>

#include "sdk/json_bounds.h"

namespace plugin::models::codec {

namespace {

std::string_view typeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

// "resources[2].entity.name"; the reply itself has no path.
std::string pathText(const Where& at) {
  std::vector<const Where*> frames;
  for (const Where* w = &at; w->parent != nullptr; w = w->parent) frames.push_back(w);
  std::string path;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    const Where& w = **it;
    if (w.index != Where::kKey) {
      path += '[' + std::to_string(w.index) + ']';
    } else {
      if (!path.empty()) path += '.';
      path += w.key;
    }
  }
  return path;
}

}  // namespace

void Failures::Mismatch(const Where& at, std::string_view expected, const Json& got) {
  if (first_) return;
  std::string path = pathText(at);
  std::string message = path.empty() ? "cannot decode the reply" : "cannot decode \"" + path + "\"";
  message += ": expected ";
  message += expected;
  message += ", got ";
  message += typeName(got);
  // A number's own text tells a fraction or an overflow apart from a plain
  // type mix-up.
  if (got.is_number()) message += " " + got.dump();
  first_ = std::move(message);
}

sdk::Status Failures::Result() const {
  if (first_) return sdk::Error(*first_);
  return std::nullopt;
}

sdk::Status Parse(std::string_view body, Json& out) {
  // Encoding and printing recurse once per level, so a reply nested deeper
  // than any real one would end the process on the stack; it is refused here,
  // before anything is built.
  const sdk::JSONShape shape = sdk::ShapeOf(body, kMaxNesting);
  if (shape.tooDeep) {
    return sdk::Error("invalid JSON: nested deeper than " + std::to_string(kMaxNesting) +
                      " levels");
  }
  // A value costs some eighty bytes once built, and a record decoded from it
  // more: 32 MiB of "[]," would take gigabytes. Refused before anything is built.
  if (shape.values > kMaxValues) {
    return sdk::Error("invalid JSON: more than " + std::to_string(kMaxValues) + " values");
  }
  try {
    out = Json::parse(body.begin(), body.end());
  } catch (const Json::parse_error& e) {
    if (e.byte > body.size()) return sdk::Error("invalid JSON: unexpected end of input");
    return sdk::Error("invalid JSON: unexpected text at byte " + std::to_string(e.byte));
  } catch (const Json::out_of_range&) {
    // A number beyond the range of a double, such as 1e999.
    return sdk::Error("invalid JSON: number out of range");
  }
  return std::nullopt;
}

void DecodeInteger(const Json& j, int64_t& out, const Where& at, Failures& f) {
  if (j.is_number_unsigned()) {
    auto value = j.get<uint64_t>();
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(value);
    } else {
      f.Mismatch(at, "64-bit integer", j);
    }
  } else if (j.is_number_integer()) {
    out = j.get<int64_t>();
  } else if (!j.is_null()) {
    f.Mismatch(at, "integer", j);
  }
}

void DecodeObject(Json& j, Object& out, const Where& at, Failures& f) {
  if (j.is_object()) {
    if (!out.is_object()) {
      out = std::move(j);
      return;
    }
    for (auto& entry : j.items()) out[entry.key()] = std::move(entry.value());
  } else if (j.is_null()) {
    out = nullptr;
  } else {
    f.Mismatch(at, "object", j);
  }
}

std::string Dump(const Json& value, int indent) {
  // Replies may carry text that is not valid UTF-8; write it rather than throw.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

void PrintJSONValue(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      // An object member that the reply left out or sent as null: no map.
      // Nulls nested inside a value print as <nil> below.
      out += "map[]";
      return;
    case Json::value_t::string:
      out += value.get_ref<const std::string&>();
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ' ';
        first = false;
        if (item.is_null()) {
          out += "<nil>";
        } else {
          PrintJSONValue(item, out);
        }
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += "map[";
      bool first = true;
      for (const auto& entry : value.items()) {
        if (!first) out += ' ';
        first = false;
        out += entry.key();
        out += ':';
        if (entry.value().is_null()) {
          out += "<nil>";
        } else {
          PrintJSONValue(entry.value(), out);
        }
      }
      out += ']';
      return;
    }
    default:
      out += Dump(value, -1);
  }
}

}  // namespace plugin::models::codec
