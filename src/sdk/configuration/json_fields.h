#pragma once
// Decoding of configuration records from JSON, the way the host's files are
// read: absent and null members keep the record's value, members of the wrong
// type are skipped and the first such mismatch is reported after the rest of
// the record was filled. Every skipped member is remembered by its place, so
// that a rewrite can leave it as the file has it.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sdk/error.h"
#include "sdk/models/models.h"

namespace sdk::configuration {

class RecordDecoder {
 public:
  using json = nlohmann::ordered_json;

  /// `record` names the record in error texts; `path` is the JSON pointer of
  /// the object it decodes ("" for the whole document).
  explicit RecordDecoder(std::string record, std::string path = "")
      : record_(std::move(record)), path_(std::move(path)) {}

  /// A decoder for the object under `key`; Absorb takes its results back.
  RecordDecoder Nested(std::string record, const std::string& key) const {
    return RecordDecoder(std::move(record), path_ + "/" + key);
  }

  /// Takes over a nested decoder's first mismatch and skipped members.
  void Absorb(const RecordDecoder& nested) {
    if (nested.err_) Fail(nested.err_->Message());
    unread_.insert(unread_.end(), nested.unread_.begin(), nested.unread_.end());
  }

  void Field(const json& obj, const char* key, std::string& out) {
    const json* v = member(obj, key);
    if (v == nullptr) return;
    if (v->is_string()) {
      out = v->get<std::string>();
    } else {
      mismatch(*v, key, "string");
    }
  }

  void Field(const json& obj, const char* key, bool& out) {
    const json* v = member(obj, key);
    if (v == nullptr) return;
    if (v->is_boolean()) {
      out = v->get<bool>();
    } else {
      mismatch(*v, key, "bool");
    }
  }

  template <class Int>
  void Field(const json& obj, const char* key, Int& out) {
    static_assert(std::numeric_limits<Int>::is_integer);
    const json* v = member(obj, key);
    if (v == nullptr) return;
    if (v->is_number_unsigned()) {
      auto u = v->get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
        out = static_cast<Int>(u);
        return;
      }
    } else if (v->is_number_integer()) {
      auto i = v->get<int64_t>();
      if (std::numeric_limits<Int>::is_signed
              ? (i >= static_cast<int64_t>(std::numeric_limits<Int>::min()) &&
                 i <= static_cast<int64_t>(std::numeric_limits<Int>::max()))
              : i >= 0) {
        out = static_cast<Int>(i);
        return;
      }
    }
    mismatch(*v, key, std::numeric_limits<Int>::is_signed ? "int" : "uint");
  }

  /// The object under `key`, or nullptr when absent, null or not an object
  /// (the last one recorded as a mismatch).
  const json* Object(const json& obj, const char* key) {
    const json* v = member(obj, key);
    if (v == nullptr) return nullptr;
    if (!v->is_object()) {
      mismatch(*v, key, "object");
      return nullptr;
    }
    return v;
  }

  /// A list of repositories: null clears it, a list replaces it.
  void Field(const json& obj, const char* key,
             std::optional<std::vector<sdk::models::PluginRepo>>& out) {
    if (!obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (it->is_null()) {
      out.reset();
      return;
    }
    if (!it->is_array()) {
      mismatch(*it, key, "list");
      return;
    }
    std::vector<sdk::models::PluginRepo> repos;
    for (const auto& e : *it) {
      sdk::models::PluginRepo repo;
      // Texts name the list; places name the entry.
      const std::string at = std::string(key) + "/" + std::to_string(repos.size());
      if (e.is_object()) {
        RecordDecoder entry = Nested(record_, at);
        entry.Field(e, "Name", repo.Name);
        entry.Field(e, "URL", repo.URL);
        Absorb(entry);
      } else if (!e.is_null()) {
        FailAt(at, mismatchText(e, key, "object"));
      }
      repos.push_back(std::move(repo));
    }
    out = std::move(repos);
  }

  /// Records a mismatch unless an earlier one was recorded.
  void Fail(std::string message) {
    if (!err_) err_ = Error(std::move(message));
  }

  /// Records a mismatch of the member under `key`, which is skipped.
  void FailAt(const std::string& key, std::string message) {
    Fail(std::move(message));
    unread_.push_back(path_ + "/" + key);
  }

  Status Result() const { return err_; }

  /// JSON pointers of the members that were skipped for their type.
  const std::vector<std::string>& Unread() const { return unread_; }

 private:
  static const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  }

  static std::string kind(const json& v) {
    if (v.is_string()) return "string";
    if (v.is_boolean()) return "bool";
    if (v.is_number()) return "number " + v.dump();
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    return "null";
  }

  std::string mismatchText(const json& v, const char* key, const char* want) const {
    return "json: cannot unmarshal " + kind(v) + " into field " + record_ + "." + key +
           " of type " + want;
  }

  void mismatch(const json& v, const char* key, const char* want) {
    FailAt(key, mismatchText(v, key, want));
  }

  std::string record_;
  std::string path_;
  Status err_;
  std::vector<std::string> unread_;
};

/// A whole record's value that is not an object (and not null) cannot be
/// read as `record`: the mismatch, a Malformed error; nothing otherwise.
inline std::optional<Error> NotARecord(const nlohmann::ordered_json& v, const std::string& record) {
  if (v.is_object() || v.is_null()) return std::nullopt;
  return Error("json: cannot unmarshal " + std::string(v.type_name()) + " into " + record,
               Error::Kind::Malformed);
}

/// Decoding of a whole record: a top-level value that is not an object (and
/// not null) is a mismatch.
inline void ExpectObject(RecordDecoder& d, const nlohmann::ordered_json& v,
                         const std::string& record) {
  if (auto mismatch = NotARecord(v, record)) d.Fail(mismatch->Message());
}

inline nlohmann::ordered_json PluginReposToJSON(
    const std::optional<std::vector<sdk::models::PluginRepo>>& repos) {
  if (!repos) return nullptr;
  auto list = nlohmann::ordered_json::array();
  for (const auto& r : *repos) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["Name"] = r.Name;
    o["URL"] = r.URL;
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace sdk::configuration
