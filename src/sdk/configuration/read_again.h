#pragma once
// A configuration file read again while its store is in use: another process
// (the host, or another command) may have rewritten it since the store read
// it, with a renewed pair or with another login altogether.

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "sdk/codec/record_codec.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/persistor.h"
#include "sdk/error.h"

namespace sdk::configuration {

/// The record that `files` (a store's file access, with `Status
/// Load(json&)`) holds now, decoded under `rules`; a member of an unexpected
/// type reads as unset. The failure when the file cannot be read or holds
/// something other than a JSON object.
template <class Record, class Files>
Result<Record> ReadRecordAgain(Files& files, const sdk::codec::Rules& rules) {
  try {
    nlohmann::ordered_json raw;
    if (Status err = files.Load(raw)) return *err;
    if (Status err = NotARecord(raw, rules.record)) return *err;
    Record record;
    (void)sdk::codec::DecodeDocument(std::as_const(raw), record, rules);
    return record;
  } catch (const std::exception& e) {
    return Error(JSONErrorText(e));
  }
}

/// Whether a renewal's pair may go into the file: read again, it still
/// names the login of `record`, as `namesLogin(stored, record)` tells. A
/// file that cannot be read again names no login, and the failure goes to
/// `onError`.
template <class Record, class Files, class NamesLogin>
bool FileNamesLogin(Files& files, const sdk::codec::Rules& rules, const Record& record,
                    NamesLogin&& namesLogin, const ErrorHandler& onError) {
  Result<Record> stored = ReadRecordAgain<Record>(files, rules);
  if (!stored) {
    if (onError) onError(stored.error());
    return false;
  }
  return std::forward<NamesLogin>(namesLogin)(*stored, record);
}

}  // namespace sdk::configuration
