/*
 * Carries the parts of JSON decoding and encoding that do not depend on a record's type. A body is
 * parsed into a document first; while that document is decoded, refused values and undeclared keys
 * go to Failures, which builds the error text through the wording function of its rules. The two
 * wordings and the pointer form all climb the same chain of Where frames from the value to the
 * root. The remaining functions merge object members, convert numbers kept as text, and write
 * values as JSON or in the printed form.
 */
#include "sdk/codec/record_codec.h"

#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/json_bounds.h"
#include "sdk/json_reader.h"

namespace sdk::codec {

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
    // Signed, unsigned and floating numbers all come here and share one word.
    default:
      return "number";
  }
}

std::string_view expectedText(Expected expected, bool outOfRange) {
  switch (expected) {
    case Expected::String:
      return "string";
    case Expected::Boolean:
      return "boolean";
    case Expected::SignedInteger:
    case Expected::UnsignedInteger:
      return outOfRange ? "64-bit integer" : "integer";
    case Expected::Number:
      return "number";
    case Expected::Array:
      return "array";
    // There is no default case, so a compiler's switch warning can point out a new kind that is
    // not handled; the return after the switch covers Object.
    case Expected::Object:
      break;
  }
  return "object";
}

std::string_view fileTypeName(Expected expected) {
  switch (expected) {
    case Expected::String:
      return "string";
    case Expected::Boolean:
      return "bool";
    case Expected::SignedInteger:
      return "int";
    case Expected::UnsignedInteger:
      return "uint";
    case Expected::Number:
      return "number";
    case Expected::Array:
      return "list";
    case Expected::Object:
      break;
  }
  return "object";
}

// A number brings its own text along, so a fraction given for an integer member reads as "number
// 1.5".
std::string fileKind(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number " + v.dump();
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

// "resources[2].entity.name"; the reply itself has no path.
std::string pathText(const Where& at) {
  std::vector<const Where*> frames;
  // Climbs from the value and stops at the frame without a parent, which stands for the whole
  // document and adds nothing to the path. The frames come out innermost first, hence the reverse
  // pass below.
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

std::string ReplyWording(const Rules&, const Where& at, Expected expected, const Json& got,
                         bool outOfRange) {
  std::string path = pathText(at);
  std::string message = path.empty() ? "cannot decode the reply" : "cannot decode \"" + path + "\"";
  message += ": expected ";
  message += expectedText(expected, outOfRange);
  message += ", got ";
  message += typeName(got);
  // A number's own text tells a fraction or an overflow apart from a plain
  // type mix-up.
  if (got.is_number()) message += " " + got.dump();
  return message;
}

std::string FileWording(const Rules& rules, const Where& at, Expected expected, const Json& got,
                        bool) {
  // The whole document was refused, so there is no member to name and the message uses the
  // record's name alone.
  if (at.parent == nullptr) {
    return "json: cannot unmarshal " + std::string(got.type_name()) + " into " + rules.record;
  }
  // The member: the nearest key at or above the value (an entry of a list
  // is named by its list).
  const Where* field = &at;
  while (field->index != Where::kKey && field->parent != nullptr) field = field->parent;
  // The record that holds it: a list's entries belong to the list's record.
  const Where* holder = field->parent;
  // For /PluginRepos/0/Name the field is Name and its parent is the index 0. The loop climbs to
  // the key PluginRepos, and the step after it reaches the root, so the record takes its name from
  // the rules. For /Account/GUID the parent is already a key and the record is Account. When the
  // document itself is a list, the last step gives null, which the next statement also maps to the
  // rules' name.
  if (holder != nullptr && holder->index != Where::kKey) {
    while (holder->index != Where::kKey && holder->parent != nullptr) holder = holder->parent;
    holder = holder->parent;
  }
  const std::string record = holder == nullptr || holder->parent == nullptr
                                 ? std::string(rules.record)
                                 : std::string(holder->key);
  // A number kept as text names the type of what it got, as its reader does.
  const std::string found = expected == Expected::Number ? got.type_name() : fileKind(got);
  return "json: cannot unmarshal " + found + " into field " + record + "." +
         std::string(field->key) + " of type " + std::string(fileTypeName(expected));
}

// Climbs as pathText does, but puts a slash before each step and writes an index as a plain
// number. The whole document gives an empty pointer.
std::string Pointer(const Where& at) {
  std::vector<const Where*> frames;
  for (const Where* w = &at; w->parent != nullptr; w = w->parent) frames.push_back(w);
  std::string pointer;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    pointer += '/';
    if ((*it)->index != Where::kKey) {
      pointer += std::to_string((*it)->index);
    } else {
      pointer += (*it)->key;
    }
  }
  return pointer;
}

void Failures::Mismatch(const Where& at, Expected expected, const Json& got, bool outOfRange) {
  if (report_ != nullptr) report_->mismatched.push_back(Pointer(at));
  // Has to follow the report line, or later mismatches would be missing from the report. Only the
  // first one pays for building a message.
  if (first_) return;
  first_ = rules_.wording(rules_, at, expected, got, outOfRange);
}

// Leaves first_ alone, so an undeclared key does not make the decode fail.
void Failures::Unknown(const Where& at) {
  if (report_ != nullptr) report_->unknown.push_back(Pointer(at));
}

sdk::Status Failures::Result() const {
  if (first_) return sdk::Error(*first_);
  return std::nullopt;
}

// The shape check works on the raw text and comes before the document is built. The two kinds of
// library exception caught below become errors; other exceptions pass through to the caller.
sdk::Status Parse(std::string_view body, Json& out) {
  if (auto refused = sdk::RefusedShape(body, sdk::kReplyJSON)) {
    return sdk::Error("invalid JSON: " + *refused);
  }
  try {
    sdk::ParseJSON(body, out);
  } catch (const Json::parse_error& e) {
    // The library counts bytes from 1, so a position beyond the size means that the text ran out:
    // for the one-byte body "[" it is 2.
    if (e.byte > body.size()) return sdk::Error("invalid JSON: unexpected end of input");
    return sdk::Error("invalid JSON: unexpected text at byte " + std::to_string(e.byte));
  } catch (const Json::out_of_range&) {
    // A number beyond the range of a double, such as 1e999.
    return sdk::Error("invalid JSON: number out of range");
  }
  return std::nullopt;
}

// Appends to the vector beneath the ordered object without looking the key up, so a key that is
// already there would end up in it twice. A value that is not an object is replaced by an empty
// one first. Growing the vector can move the members, which invalidates pointers to them.
void AppendMember(Json& object, std::string key, Json value) {
  if (!object.is_object()) object = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(*object.get_ptr<Json::object_t*>());
  members.emplace_back(std::move(key), std::move(value));
}

namespace {

// `take` gives a member's value, copied or moved.
template <class From, class Take>
void mergeMembers(Json& object, From& from, Take take) {
  if (!object.is_object()) object = Json::object();
  // Both the keys and the values refer into the object's own storage, so nothing may be added to
  // the object while this index is in use.
  std::unordered_map<std::string_view, Json*> held;
  held.reserve(object.size());
  for (auto& member : object.items()) held.emplace(member.key(), &member.value());
  // Values first, new members after: appending moves the members in memory.
  std::vector<std::pair<std::string, Json>> added;
  for (auto& member : from.items()) {
    auto it = held.find(member.key());
    if (it != held.end()) {
      *it->second = take(member.value());
    } else {
      added.emplace_back(member.key(), take(member.value()));
    }
  }
  for (auto& [key, value] : added) AppendMember(object, std::move(key), std::move(value));
}

}  // namespace

void MergeMembers(Json& object, const Json& from) {
  mergeMembers(object, from, [](const Json& v) { return v; });
}
// Moving a value out leaves null behind, so `from` keeps its keys but no longer its values.
void MergeMembers(Json& object, Json&& from) {
  mergeMembers(object, from, [](Json& v) { return std::move(v); });
}

// Null leaves `out` as it was. A number is stored as the library writes it, while a text is kept
// exactly as received: the number 1.50 becomes "1.5", but the text "1.50" stays "1.50".
void DecodeNumberText(const Json& j, std::string& out, const Where& at, Failures& f) {
  if (j.is_null()) return;
  if (j.is_number()) {
    out = j.dump();
  } else if (j.is_string() && NumberOf(j.get_ref<const std::string&>())) {
    out = j.get_ref<const std::string&>();
  } else {
    f.Mismatch(at, Expected::Number, j);
  }
}

std::optional<Json> NumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
  // number test below just as "true" does.
  Json number = Json::parse(text, nullptr, false);
  if (!number.is_number()) return std::nullopt;
  return number;
}

// Each invalid sequence comes out as the replacement character U+FFFD, so the output can differ
// from the bytes received.
std::string Dump(const Json& value, int indent) {
  // Replies may carry text that is not valid UTF-8; write it rather than throw.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Arrays and objects test their items for null before recursing, because a null that reaches this
// function is printed as an empty map. {"a":null,"b":[1,null]} prints as map[a:<nil> b:[1 <nil>]].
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
      // Booleans and numbers land here and print as their JSON text, such as true or 1.5.
      out += Dump(value, -1);
  }
}

}  // namespace sdk::codec
