#include "sdk/configuration/read_document.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace sdk::configuration {
namespace {

using json = nlohmann::ordered_json;

}  // namespace

ReadDocument::ReadDocument(json original, std::function<AsRead(const json& original)> asRead)
    : original_(std::move(original)), asRead_(std::move(asRead)) {}

json ReadDocument::Rewrite(const json& record) const {
  if (!original_.is_object() || !record.is_object()) return record;
  // The record as read never changes: worked out at the first rewrite only.
  if (!loaded_) {
    AsRead asRead = asRead_(original_);
    unread_.insert(asRead.untaken.mismatched.begin(), asRead.untaken.mismatched.end());
    unknown_.insert(asRead.untaken.unknown.begin(), asRead.untaken.unknown.end());
    loaded_ = std::move(asRead.record);
  }
  return object(original_, &*loaded_, record, "");
}

// One modelled member: `ours` is the record's value now, `loaded` its value
// just after reading, `original` the file's (nullptr where there was none).
json ReadDocument::value(const json* original, const json* loaded, const json& ours,
                         const std::string& path) const {
  if (original == nullptr) return ours;
  if (unread_.count(path) != 0) return loaded != nullptr && *loaded == ours ? *original : ours;
  if (ours.is_object() && original->is_object()) {
    return object(*original, loaded, ours, path);
  }
  if (ours.is_array() && original->is_array() && loaded != nullptr && loaded->is_array()) {
    return list(*original, *loaded, ours, path);
  }
  return ours;
}

json ReadDocument::object(const json& original, const json* loaded, const json& ours,
                          const std::string& path) const {
  // Each object's members by key, so that a file of many members is
  // rewritten in linear time.
  const auto byKey = [](const json* obj) {
    std::unordered_map<std::string_view, const json*> members;
    if (obj == nullptr || !obj->is_object()) return members;
    members.reserve(obj->size());
    for (const auto& m : obj->items()) members.emplace(m.key(), &m.value());
    return members;
  };
  const auto inOriginal = byKey(&original);
  const auto inLoaded = byKey(loaded);
  const auto inOurs = byKey(&ours);
  const auto find = [](const auto& members, std::string_view key) -> const json* {
    auto it = members.find(key);
    return it == members.end() ? nullptr : it->second;
  };

  // The members of the file that stay, each under the member it followed
  // there that the record writes too ("" for the start of the object; the
  // record's keys are never empty).
  std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, const json*>>> after;
  std::string_view anchor;
  for (const auto& m : original.items()) {
    if (inOurs.count(m.key()) != 0) {
      anchor = m.key();
      continue;
    }
    const std::string at = path + "/" + m.key();
    if (unknown_.count(at) == 0) {
      // A modelled member that the record leaves out is dropped, unless its
      // value was never read and the record has left it out from the start.
      bool keep = unread_.count(at) != 0 && find(inLoaded, m.key()) == nullptr;
      if (!keep) continue;
    }
    after[anchor].emplace_back(m.key(), &m.value());
  }

  json out = json::object();
  auto placeAfter = [&](std::string_view key) {
    auto kept = after.find(key);
    if (kept == after.end()) return;
    for (const auto& [name, v] : kept->second) sdk::codec::AppendMember(out, std::string(name), *v);
  };
  placeAfter("");
  for (const auto& m : ours.items()) {
    sdk::codec::AppendMember(
        out, m.key(),
        value(find(inOriginal, m.key()), find(inLoaded, m.key()), m.value(), path + "/" + m.key()));
    placeAfter(m.key());
  }
  return out;
}

// Entries are matched by equal content, so that one removed from the middle
// does not hand its unknown members to its neighbour.
json ReadDocument::list(const json& original, const json& loaded, const json& ours,
                        const std::string& path) const {
  const size_t paired = std::min(original.size(), loaded.size());
  // The entries as read, by the hash of their content, each bucket in list
  // order: finding the first unused equal entry looks at one bucket, and
  // each entry is passed over at most once, so a long list is rewritten in
  // linear time.
  struct Bucket {
    std::vector<size_t> entries;
    size_t firstUnused = 0;
  };
  std::unordered_map<size_t, Bucket> byContent;
  byContent.reserve(paired);
  const std::hash<json> hash;
  for (size_t j = 0; j < paired; ++j) byContent[hash(loaded[j])].entries.push_back(j);
  std::vector<bool> used(paired, false);
  json out = json::array();
  for (const json& entry : ours) {
    size_t j = paired;
    auto bucket = byContent.find(hash(entry));
    if (bucket != byContent.end()) {
      Bucket& b = bucket->second;
      while (b.firstUnused < b.entries.size() && used[b.entries[b.firstUnused]]) ++b.firstUnused;
      for (size_t k = b.firstUnused; k < b.entries.size(); ++k) {
        const size_t candidate = b.entries[k];
        if (!used[candidate] && loaded[candidate] == entry) {
          j = candidate;
          break;
        }
      }
    }
    if (j == paired) {
      out.push_back(entry);
      continue;
    }
    used[j] = true;
    out.push_back(value(&original[j], &loaded[j], entry, path + "/" + std::to_string(j)));
  }
  return out;
}

}  // namespace sdk::configuration
