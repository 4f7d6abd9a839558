#pragma once
// Decoding of configuration records from JSON, the way the host's files are
// read: absent and null members keep the record's value, members of the wrong
// type are skipped and the first such mismatch is reported after the rest of
// the record was filled.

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

  /// `record` names the record in error texts.
  explicit RecordDecoder(std::string record) : record_(std::move(record)) {}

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
      if (!e.is_null() && !e.is_object()) {
        mismatch(e, key, "object");
      } else if (e.is_object()) {
        Field(e, "Name", repo.Name);
        Field(e, "URL", repo.URL);
      }
      repos.push_back(std::move(repo));
    }
    out = std::move(repos);
  }

  /// Records a mismatch unless an earlier one was recorded.
  void Fail(std::string message) {
    if (!err_) err_ = Error(std::move(message));
  }

  Status Result() const { return err_; }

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

  void mismatch(const json& v, const char* key, const char* want) {
    Fail("json: cannot unmarshal " + kind(v) + " into field " + record_ + "." + key + " of type " +
         want);
  }

  std::string record_;
  Status err_;
};

/// Decoding of a whole record: a top-level value that is not an object (and
/// not null) is a mismatch.
inline void ExpectObject(RecordDecoder& d, const nlohmann::ordered_json& v,
                         const std::string& record) {
  if (!v.is_object() && !v.is_null()) {
    d.Fail("json: cannot unmarshal " + std::string(v.type_name()) + " into " + record);
  }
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
