#pragma once
// What a configuration store read from its file, kept so that a rewrite gives
// back everything the store does not model: the host and the Cloud Foundry
// tooling share these files, and a newer host may keep members there that
// this code has never heard of.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sdk::configuration {

class ReadDocument {
 public:
  using json = nlohmann::ordered_json;

  /// `original`: the file's JSON value. `loaded` gives the store's record in
  /// its file form just after reading it. `unread`: JSON pointers of
  /// modelled members whose value did not decode (RecordDecoder::Unread).
  /// `shape` gives the file form of a record with every optional member
  /// present, which names the members the store models at each level (for a
  /// list, its first element stands for every element). Both are asked for
  /// only by Rewrite: most runs read the file and never write it.
  ReadDocument(json original, std::function<json()> loaded, const std::vector<std::string>& unread,
               std::function<const json&()> shape);

  /// The document to write for `record`, the store's record in its file form
  /// now. The members that `record` holds come in its order with its values;
  /// each member of the file that the store does not model stays, placed
  /// after the member it followed in the file, at every level. A modelled
  /// member whose value did not decode stays as the file has it until the
  /// store gives it another value. List entries keep their unknown members
  /// when the record still holds an equal entry.
  json Rewrite(const json& record) const;

 private:
  json value(const json* original, const json* loaded, const json& ours, const json& shape,
             const std::string& path) const;
  json object(const json& original, const json* loaded, const json& ours, const json& shape,
              const std::string& path) const;
  json list(const json& original, const json& loaded, const json& ours, const json& shape,
            const std::string& path) const;

  json original_;
  std::function<json()> loaded_;
  mutable std::optional<json> loadedJSON_;  // the stores rewrite under their write lock
  std::set<std::string> unread_;
  std::function<const json&()> shape_;
};

}  // namespace sdk::configuration
