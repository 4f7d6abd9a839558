#pragma once
// Decoding, encoding and the printed forms of the records in models.h.
//
// Decoding rules, which every service client relies on:
//  - Keys match exactly; keys the record does not declare are ignored.
//  - A missing key leaves the member as it was, so several replies can be
//    decoded into one record (the job status poll does).
//  - null empties a list, a map or an object member and leaves any other
//    member as it was.
//  - A value of another JSON type than the member's is skipped, the other
//    members are still filled in, and the decode fails with the first such
//    mismatch (members are visited in declaration order).
//  - Integers are signed 64-bit: a number with a fraction or an exponent, or
//    one out of range, is a mismatch.
//  - A body that is not valid JSON, nests arrays and objects deeper than
//    kMaxNesting levels, holds more than kMaxValues values or holds a number
//    beyond the range of a double leaves the record untouched and fails.
// A JSON array replaces a list; a JSON object fills a nested record member by
// member and adds its entries to a map or object member.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "plugin/models/models.h"
#include "sdk/error.h"
#include "sdk/json_bounds.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::models {

namespace codec {

using Json = nlohmann::ordered_json;

/// The deepest nesting of arrays and objects a reply may have.
inline constexpr size_t kMaxNesting = sdk::kMaxJSONNesting;

/// The most values (arrays, objects, members and elements) one reply may
/// hold: what decoding it may cost is bounded by this, not only by its bytes.
/// Real replies (a page of apps, a verdict, a job) hold a few thousand.
inline constexpr size_t kMaxValues = sdk::kMaxJSONValues;

struct AnyMember {
  template <class M>
  void operator()(const char*, M&) const {}
};

template <class T>
concept Record = requires(T& r) {
  T::Visit(r, AnyMember{});
};

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<std::vector<E>> : std::true_type {};

template <class T>
struct IsOptionalList : std::false_type {};
template <class E>
struct IsOptionalList<std::optional<std::vector<E>>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class V>
struct IsMap<std::map<std::string, V>> : std::true_type {};

template <class T>
inline constexpr bool kUnsupported = false;

/// Where a value sits in the reply: a chain of frames on the stack, turned
/// into text ("resources[2].entity.name") only when a mismatch is reported.
struct Where {
  static constexpr size_t kKey = SIZE_MAX;
  const Where* parent = nullptr;
  std::string_view key;  // member or map key, when index is kKey
  size_t index = kKey;   // position in a list otherwise
};

/// Collects the outcome of one decode: the first mismatch, if any.
class Failures {
 public:
  void Mismatch(const Where& at, std::string_view expected, const Json& got);
  sdk::Status Result() const;

 private:
  std::optional<std::string> first_;
};

/// Parses a whole body; a body that is not one JSON value is an error.
sdk::Status Parse(std::string_view body, Json& out);

void DecodeInteger(const Json& j, int64_t& out, const Where& at, Failures& f);
void DecodeObject(Json& j, Object& out, const Where& at, Failures& f);

template <class T>
void DecodeValue(Json& j, T& out, const Where& at, Failures& f);

template <class List>
void DecodeList(Json& j, List& out, const Where& at, Failures& f) {
  out.clear();
  out.reserve(j.size());
  size_t i = 0;
  for (Json& element : j) {
    typename List::value_type item{};
    DecodeValue(element, item, Where{&at, {}, i++}, f);
    out.push_back(std::move(item));
  }
}

// The parsed reply is taken by non-const reference so that text and object
// members can be moved out of it instead of copied.
template <class T>
void DecodeValue(Json& j, T& out, const Where& at, Failures& f) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) {
      out = std::move(j.get_ref<std::string&>());
    } else if (!j.is_null()) {
      f.Mismatch(at, "string", j);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) {
      out = j.get<bool>();
    } else if (!j.is_null()) {
      f.Mismatch(at, "boolean", j);
    }
  } else if constexpr (std::is_same_v<T, int64_t>) {
    DecodeInteger(j, out, at, f);
  } else if constexpr (std::is_same_v<T, Object>) {
    DecodeObject(j, out, at, f);
  } else if constexpr (IsList<T>::value) {
    if (j.is_array()) {
      DecodeList(j, out, at, f);
    } else if (j.is_null()) {
      out.clear();
    } else {
      f.Mismatch(at, "array", j);
    }
  } else if constexpr (IsOptionalList<T>::value) {
    if (j.is_array()) {
      DecodeList(j, out.emplace(), at, f);
    } else if (j.is_null()) {
      out.reset();
    } else {
      f.Mismatch(at, "array", j);
    }
  } else if constexpr (IsMap<T>::value) {
    if (j.is_object()) {
      for (auto& entry : j.items()) {
        typename T::mapped_type item{};
        DecodeValue(entry.value(), item, Where{&at, entry.key(), Where::kKey}, f);
        out.insert_or_assign(entry.key(), std::move(item));
      }
    } else if (j.is_null()) {
      out.clear();
    } else {
      f.Mismatch(at, "object", j);
    }
  } else if constexpr (Record<T>) {
    if (j.is_object()) {
      T::Visit(out, [&](const char* key, auto& member) {
        auto it = j.find(key);
        if (it != j.end()) DecodeValue(*it, member, Where{&at, key, Where::kKey}, f);
      });
    } else if (!j.is_null()) {
      f.Mismatch(at, "object", j);
    }
  } else {
    static_assert(kUnsupported<T>, "member type has no JSON form");
  }
}

template <class T>
Json ToJson(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_same_v<T, int64_t> || std::is_same_v<T, Object>) {
    return Json(value);
  } else if constexpr (IsList<T>::value) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(ToJson(item));
    return array;
  } else if constexpr (IsOptionalList<T>::value) {
    return value ? ToJson(*value) : Json(nullptr);
  } else if constexpr (IsMap<T>::value) {
    Json object = Json::object();
    for (const auto& [key, item] : value) object[key] = ToJson(item);
    return object;
  } else if constexpr (Record<T>) {
    Json object = Json::object();
    T::Visit(value, [&](const char* key, const auto& member) { object[key] = ToJson(member); });
    return object;
  } else {
    static_assert(kUnsupported<T>, "member type has no JSON form");
  }
}

/// Serialises compactly (indent < 0) or with that many spaces per level, with
/// no line break at the end.
std::string Dump(const Json& value, int indent);

void PrintJSONValue(const Json& value, std::string& out);

template <class T>
void Print(const T& value, std::string& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out += value;
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, sdk::Error>) {
    out += value.Message();
  } else if constexpr (std::is_same_v<T, Object>) {
    PrintJSONValue(value, out);
  } else if constexpr (IsList<T>::value) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ' ';
      Print(value[i], out);
    }
    out += ']';
  } else if constexpr (IsOptionalList<T>::value) {
    if (value) {
      Print(*value, out);
    } else {
      out += "[]";
    }
  } else if constexpr (IsMap<T>::value) {
    out += "map[";
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ' ';
      first = false;
      out += key;
      out += ':';
      Print(item, out);
    }
    out += ']';
  } else if constexpr (Record<T>) {
    out += '{';
    bool first = true;
    T::Visit(value, [&](const char*, const auto& member) {
      if (!first) out += ' ';
      first = false;
      Print(member, out);
    });
    out += '}';
  } else {
    static_assert(kUnsupported<T>, "type has no printed form");
  }
}

}  // namespace codec

/// Decodes a reply body into `record` by the rules at the top of this file.
/// On failure the error says which member did not fit, or that the body is
/// not JSON; the members that did fit are filled in all the same.
template <class T>
sdk::Status Decode(std::string_view body, T& record) {
  codec::Json parsed;
  if (auto failure = codec::Parse(body, parsed)) return failure;
  codec::Failures failures;
  codec::DecodeValue(parsed, record, codec::Where{}, failures);
  return failures.Result();
}

/// Compact JSON, members in declaration order: {"name":"x","options":{},...}.
template <class T>
std::string Encode(const T& record) {
  return codec::Dump(codec::ToJson(record), -1);
}

/// JSON with four spaces per level, one member or element per line, no line
/// break at the end. An absent optional list is written as null.
template <class T>
std::string EncodeIndented(const T& record) {
  return codec::Dump(codec::ToJson(record), 4);
}

/// The printed form used inside messages: a list as "[a b]", a record as
/// "{m1 m2 ...}" with its members in declaration order, text without quotes.
/// The texts come from replies, so terminal controls in them are replaced.
template <class T>
std::string Printed(const T& value) {
  std::string out;
  codec::Print(value, out);
  return sdk::terminal::Sanitize(out);
}

}  // namespace plugin::models
