#pragma once
// What a configuration store read from its file, kept so that a rewrite gives
// back everything the store does not model: the host and the Cloud Foundry
// tooling share these files, and a newer host may keep members there that
// this code has never heard of.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sdk/codec/record_codec.h"
#include "sdk/configuration/persistor.h"
#include "sdk/error.h"

namespace sdk::configuration {

class ReadDocument {
 public:
  using json = nlohmann::ordered_json;

  /// The store's record in its file form just after reading the file, and
  /// what decoding the file left untaken: modelled members whose value did
  /// not decode, and the members the record does not model at all.
  struct AsRead {
    json record;
    sdk::codec::Report untaken;
  };

  /// `original`: the file's JSON value. `asRead` works out what the file
  /// held from it; it is asked only by the first Rewrite, as most runs read
  /// the file and never write it.
  ReadDocument(json original, std::function<AsRead(const json& original)> asRead);

  /// The document to write for `record`, the store's record in its file form
  /// now. The members that `record` holds come in its order with its values;
  /// each member of the file that the store does not model stays, placed
  /// after the member it followed in the file, at every level. A modelled
  /// member whose value did not decode stays as the file has it until the
  /// store gives it another value. List entries keep their unknown members
  /// when the record still holds an equal entry.
  json Rewrite(const json& record) const;

 private:
  json value(const json* original, const json* loaded, const json& ours,
             const std::string& path) const;
  json object(const json& original, const json* loaded, const json& ours,
              const std::string& path) const;
  json list(const json& original, const json& loaded, const json& ours,
            const std::string& path) const;

  json original_;
  std::function<AsRead(const json&)> asRead_;
  // Worked out at the first rewrite; the stores rewrite under their write lock.
  mutable std::optional<json> loaded_;
  mutable std::set<std::string> unread_;
  mutable std::set<std::string> unknown_;
};

/// What a store keeps of a file it read into `loaded` under `rules`.
template <class Record>
std::unique_ptr<ReadDocument> KeepAsRead(nlohmann::ordered_json original, const Record& loaded,
                                         const sdk::codec::Rules& rules) {
  return std::make_unique<ReadDocument>(
      std::move(original), [loaded, &rules](const nlohmann::ordered_json& file) {
        ReadDocument::AsRead asRead{sdk::codec::ToJson(loaded), {}};
        Record scratch;
        (void)sdk::codec::DecodeDocument(file, scratch, rules, &asRead.untaken);
        return asRead;
      });
}

/// The file form of `record` to save, keeping what `read` (the file as read,
/// or none) holds beyond it; `damaged`, why the file is not to be rewritten,
/// comes back instead. `save` writes the document.
template <class Record, class Save>
Status SaveRecord(const Record& record, const ReadDocument* read,
                  const std::optional<Error>& damaged, Save&& save) {
  if (damaged) return damaged;
  try {
    nlohmann::ordered_json document = sdk::codec::ToJson(record);
    return save(read != nullptr ? read->Rewrite(document) : document);
  } catch (const std::exception& e) {
    return Error(JSONErrorText(e));
  }
}

}  // namespace sdk::configuration
