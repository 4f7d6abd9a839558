#pragma once
// One codec for every JSON record of the program: the replies of the services,
// the host and session files, the token replies. A record lists its members
// with their JSON keys, in declaration order, in a static Visit function;
// decoding, encoding and the printed forms follow from it. A new setting is a
// field and a Visit line.
//
// Decoding rules:
//  - Keys match exactly; keys the record does not declare are ignored (and
//    reported, when asked, so that a rewrite can keep them).
//  - A missing key leaves the member as it was, so several replies can be
//    decoded into one record (the job status poll does).
//  - null empties a list, a map or an object member and leaves any other
//    member as it was.
//  - A value of another JSON type than the member's is skipped, the other
//    members are still filled in, and the decode fails with the first such
//    mismatch (members are visited in declaration order).
//  - Integers have the width of their member: a number with a fraction or an
//    exponent, or one out of the member's range, is a mismatch.
//  - A body that is not valid JSON, nests arrays and objects deeper than
//    kMaxNesting levels, holds more than kMaxValues values or holds a number
//    beyond the range of a double leaves the record untouched and fails.
// A JSON array replaces a list; a JSON object fills a nested record member by
// member and adds its entries to a map or object member.
//
// What differs between sources is named by their Rules: the wording of a
// mismatch (the files are shared with other tools and keep their wording) and
// whether a null where a record is expected fits.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/error.h"
#include "sdk/json_bounds.h"
#include "sdk/terminal/sanitize.h"

namespace sdk::codec {

/// Any JSON value, kept in its text's member order; also the type of a
/// free-form object member.
using Json = nlohmann::ordered_json;

/// The deepest nesting of arrays and objects a reply may have.
inline constexpr size_t kMaxNesting = sdk::kMaxJSONNesting;

/// The most values (arrays, objects, members and elements) one reply may
/// hold: what decoding it may cost is bounded by this, not only by its bytes.
/// Real replies (a page of apps, a verdict, a job) hold a few thousand.
inline constexpr size_t kMaxValues = sdk::kMaxJSONValues;

/// Adds a member that `object` does not hold yet at its end. The object's
/// own operator[] looks the key up among all its members first, which makes
/// filling a large object cost the square of its size.
void AppendMember(Json& object, std::string key, Json value);

/// Sets `object`'s members named in `from` to `from`'s values: a key it
/// holds keeps its place, a new one is added at the end (in linear time).
void MergeMembers(Json& object, const Json& from);
void MergeMembers(Json& object, Json&& from);

/// A text member written only when it is not empty.
template <class S>
struct OmitEmpty {
  S& text;
};
template <class S>
OmitEmpty<S> OmitWhenEmpty(S& text) {
  return {text};
}

/// A JSON number kept as its text: read from a number or from a text that
/// holds one, written as the number, and left out while it holds none.
template <class S>
struct NumberText {
  S& text;
};
template <class S>
NumberText<S> AsNumberText(S& text) {
  return {text};
}

struct AnyMember {
  template <class M>
  void operator()(const char*, M&&) const {}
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
struct IsOmitEmpty : std::false_type {};
template <class S>
struct IsOmitEmpty<OmitEmpty<S>> : std::true_type {};

template <class T>
struct IsNumberText : std::false_type {};
template <class S>
struct IsNumberText<NumberText<S>> : std::true_type {};

template <class T>
inline constexpr bool kInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class T>
inline constexpr bool kUnsupported = false;

/// Where a value sits in the document: a chain of frames on the stack, turned
/// into text ("resources[2].entity.name", "/resources/2/entity/name") only
/// when a mismatch or an unknown member is reported.
struct Where {
  static constexpr size_t kKey = SIZE_MAX;
  const Where* parent = nullptr;
  std::string_view key;  // member or map key, when index is kKey
  size_t index = kKey;   // position in a list otherwise
};

/// The JSON pointer of a place, keys unescaped: "/PluginRepos/0/Name".
std::string Pointer(const Where& at);

/// What a member wanted where a value did not fit.
enum class Expected { String, Boolean, SignedInteger, UnsignedInteger, Number, Array, Object };

struct Rules;
/// Words a mismatch: the value `got` at `at` did not fit; `outOfRange` when it
/// was an integer beyond the member's range.
using Wording = std::string (*)(const Rules& rules, const Where& at, Expected expected,
                                const Json& got, bool outOfRange);

/// What sets one source of records apart from another.
struct Rules {
  Wording wording;
  /// The name of the whole record, for wordings that name it.
  const char* record = "";
  /// Whether a null where the whole record is expected fits (and fills
  /// nothing) or is a mismatch.
  bool nullRecordFits = true;
};

/// "cannot decode \"resources[0].entity.name\": expected string, got number 5".
std::string ReplyWording(const Rules& rules, const Where& at, Expected expected, const Json& got,
                         bool outOfRange);
/// "json: cannot unmarshal number 5 into field Account.GUID of type string": the
/// wording the host's tools use for their configuration files, naming the
/// record that holds the member (a list's entries count as their list's
/// record).
std::string FileWording(const Rules& rules, const Where& at, Expected expected, const Json& got,
                        bool outOfRange);

/// The replies of the services.
inline constexpr Rules kReplies{&ReplyWording, "", true};

/// A configuration file whose whole record is named `record` in its mismatches.
constexpr Rules FileRules(const char* record) { return Rules{&FileWording, record, true}; }

/// The members a decode did not take, as JSON pointers.
struct Report {
  /// Members whose value did not fit, in document order.
  std::vector<std::string> mismatched;
  /// Members of objects decoded into a record that the record does not declare.
  std::vector<std::string> unknown;
};

/// Collects the outcome of one decode: the first mismatch, and when a report
/// is asked for, every member that was not taken.
class Failures {
 public:
  explicit Failures(const Rules& rules, Report* report = nullptr)
      : rules_(rules), report_(report) {}

  void Mismatch(const Where& at, Expected expected, const Json& got, bool outOfRange = false);
  bool Reporting() const { return report_ != nullptr; }
  bool NullRecordFits() const { return rules_.nullRecordFits; }
  void Unknown(const Where& at);
  Status Result() const;

 private:
  const Rules& rules_;
  Report* report_;
  std::optional<std::string> first_;
};

/// Parses a whole body; a body that is not one JSON value is an error.
Status Parse(std::string_view body, Json& out);

/// A value taken from the document: moved out of it when the document is
/// the decode's own, copied when it is kept (const).
template <class J, class V>
V Take(J& j) {
  if constexpr (std::is_const_v<J>) {
    return j.template get_ref<const V&>();
  } else {
    return std::move(j.template get_ref<V&>());
  }
}

template <class Int>
void DecodeInteger(const Json& j, Int& out, const Where& at, Failures& f) {
  constexpr bool kSigned = std::numeric_limits<Int>::is_signed;
  constexpr Expected kWanted = kSigned ? Expected::SignedInteger : Expected::UnsignedInteger;
  if (j.is_number_unsigned()) {
    const auto value = j.get<uint64_t>();
    if (value <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(value);
    } else {
      f.Mismatch(at, kWanted, j, true);
    }
  } else if (j.is_number_integer()) {
    const auto value = j.get<int64_t>();
    bool fits = value >= 0;
    if constexpr (kSigned) {
      fits = value >= static_cast<int64_t>(std::numeric_limits<Int>::min()) &&
             value <= static_cast<int64_t>(std::numeric_limits<Int>::max());
    }
    if (fits) {
      out = static_cast<Int>(value);
    } else {
      f.Mismatch(at, kWanted, j, true);
    }
  } else if (!j.is_null()) {
    f.Mismatch(at, kWanted, j);
  }
}

void DecodeNumberText(const Json& j, std::string& out, const Where& at, Failures& f);

template <class J>
void DecodeObject(J& j, Json& out, const Where& at, Failures& f) {
  if (j.is_object()) {
    if (!out.is_object()) {
      if constexpr (std::is_const_v<J>) {
        out = j;
      } else {
        out = std::move(j);
      }
      return;
    }
    if constexpr (std::is_const_v<J>) {
      MergeMembers(out, j);
    } else {
      MergeMembers(out, std::move(j));
    }
  } else if (j.is_null()) {
    out = nullptr;
  } else {
    f.Mismatch(at, Expected::Object, j);
  }
}

template <class J, class T>
void DecodeValue(J& j, T& out, const Where& at, Failures& f);

template <class J, class List>
void DecodeList(J& j, List& out, const Where& at, Failures& f) {
  out.clear();
  out.reserve(j.size());
  size_t i = 0;
  for (auto& element : j) {
    typename List::value_type item{};
    DecodeValue(element, item, Where{&at, {}, i++}, f);
    out.push_back(std::move(item));
  }
}

template <class J, class T>
void DecodeRecord(J& j, T& out, const Where& at, Failures& f) {
  if (!j.is_object()) {
    if (!j.is_null() || (at.parent == nullptr && !f.NullRecordFits())) {
      f.Mismatch(at, Expected::Object, j);
    }
    return;
  }
  T::Visit(out, [&](const char* key, auto&& member) {
    auto it = j.find(key);
    if (it != j.end()) DecodeValue(*it, member, Where{&at, key, Where::kKey}, f);
  });
  if (!f.Reporting()) return;
  std::vector<std::string_view> declared;
  T::Visit(out, [&](const char* key, auto&&) { declared.emplace_back(key); });
  for (const auto& entry : j.items()) {
    bool known = false;
    for (std::string_view key : declared) known = known || key == entry.key();
    if (!known) f.Unknown(Where{&at, entry.key(), Where::kKey});
  }
}

// A parsed reply is taken by non-const reference so that text and object
// members can be moved out of it instead of copied; a document that is kept
// is decoded as const.
template <class J, class T>
void DecodeValue(J& j, T& out, const Where& at, Failures& f) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) {
      out = Take<J, std::string>(j);
    } else if (!j.is_null()) {
      f.Mismatch(at, Expected::String, j);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) {
      out = j.template get<bool>();
    } else if (!j.is_null()) {
      f.Mismatch(at, Expected::Boolean, j);
    }
  } else if constexpr (kInteger<T>) {
    DecodeInteger(j, out, at, f);
  } else if constexpr (std::is_same_v<T, Json>) {
    DecodeObject(j, out, at, f);
  } else if constexpr (IsOmitEmpty<T>::value) {
    DecodeValue(j, out.text, at, f);
  } else if constexpr (IsNumberText<T>::value) {
    DecodeNumberText(j, out.text, at, f);
  } else if constexpr (IsList<T>::value) {
    if (j.is_array()) {
      DecodeList(j, out, at, f);
    } else if (j.is_null()) {
      out.clear();
    } else {
      f.Mismatch(at, Expected::Array, j);
    }
  } else if constexpr (IsOptionalList<T>::value) {
    if (j.is_array()) {
      DecodeList(j, out.emplace(), at, f);
    } else if (j.is_null()) {
      out.reset();
    } else {
      f.Mismatch(at, Expected::Array, j);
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
      f.Mismatch(at, Expected::Object, j);
    }
  } else if constexpr (Record<T>) {
    DecodeRecord(j, out, at, f);
  } else {
    static_assert(kUnsupported<T>, "member type has no JSON form");
  }
}

/// The number a NumberText member writes, or nothing.
std::optional<Json> NumberOf(const std::string& text);

template <class T>
Json ToJson(const T& value);

/// Adds a record's member to its object, unless the member is one that is
/// left out as it stands.
template <class M>
void PutMember(Json& object, const char* key, const M& member) {
  if constexpr (IsOmitEmpty<M>::value) {
    if (!member.text.empty()) object[key] = member.text;
  } else if constexpr (IsNumberText<M>::value) {
    if (auto number = NumberOf(member.text)) object[key] = std::move(*number);
  } else {
    object[key] = ToJson(member);
  }
}

template <class T>
Json ToJson(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || kInteger<T> ||
                std::is_same_v<T, Json>) {
    return Json(value);
  } else if constexpr (IsList<T>::value) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(ToJson(item));
    return array;
  } else if constexpr (IsOptionalList<T>::value) {
    return value ? ToJson(*value) : Json(nullptr);
  } else if constexpr (IsMap<T>::value) {
    Json object = Json::object();
    for (const auto& [key, item] : value) AppendMember(object, key, ToJson(item));
    return object;
  } else if constexpr (Record<T>) {
    Json object = Json::object();
    T::Visit(value, [&](const char* key, const auto& member) { PutMember(object, key, member); });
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
  } else if constexpr (kInteger<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, sdk::Error>) {
    out += value.Message();
  } else if constexpr (std::is_same_v<T, Json>) {
    PrintJSONValue(value, out);
  } else if constexpr (IsOmitEmpty<T>::value || IsNumberText<T>::value) {
    out += value.text;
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

/// Fills `record` from a parsed document by the rules at the top of this
/// file. A const document is copied from, any other is moved from. With a
/// report, every member that was not taken is listed in it.
template <class J, class T>
Status DecodeDocument(J& document, T& record, const Rules& rules = kReplies,
                      Report* report = nullptr) {
  Failures failures(rules, report);
  DecodeValue(document, record, Where{}, failures);
  return failures.Result();
}

/// Decodes a reply body into `record` by the rules at the top of this file.
/// On failure the error says which member did not fit, or that the body is
/// not JSON; the members that did fit are filled in all the same.
template <class T>
Status Decode(std::string_view body, T& record, const Rules& rules = kReplies) {
  Json parsed;
  if (auto failure = Parse(body, parsed)) return failure;
  return DecodeDocument(parsed, record, rules);
}

/// Compact JSON, members in declaration order: {"name":"x","options":{},...}.
template <class T>
std::string Encode(const T& record) {
  return Dump(ToJson(record), -1);
}

/// JSON with four spaces per level, one member or element per line, no line
/// break at the end. An absent optional list is written as null.
template <class T>
std::string EncodeIndented(const T& record) {
  return Dump(ToJson(record), 4);
}

/// The printed form used inside messages: a list as "[a b]", a record as
/// "{m1 m2 ...}" with its members in declaration order, text without quotes.
/// The texts come from replies, so terminal controls in them are replaced.
template <class T>
std::string Printed(const T& value) {
  std::string out;
  Print(value, out);
  return sdk::terminal::Sanitize(out);
}

}  // namespace sdk::codec
