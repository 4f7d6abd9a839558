#pragma once
// A plain JSON file store, used for the host configuration file and for the
// plug-in settings files.

#include <cstdint>
#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>

#include "sdk/error.h"
#include "sdk/json_reader.h"

namespace sdk::configuration {

/// The largest configuration file read or written. The host writes a few
/// kilobytes (two token pairs, endpoints, a short list of repositories);
/// 4 MiB leaves room for tens of thousands of repository entries, yet keeps
/// what parsing and rewriting a hostile file costs to a few hundred MiB at
/// most and its rewrite from filling a disk.
inline constexpr std::uint64_t kMaxConfigFileBytes = 4 * 1024 * 1024;

/// The size of `data` written as DiskPersistor writes it, counted until it
/// passes `bound` (then some number above `bound`). Escapes in texts are not
/// counted, so for texts with control characters it is a little less.
std::uint64_t IndentedSizeOver(const nlohmann::ordered_json& data, std::uint64_t bound);

/// A whole file's value that is not an object (and not null) cannot be read
/// as `record`: the mismatch, a Malformed error; nothing otherwise.
std::optional<Error> NotARecord(const nlohmann::ordered_json& v, const std::string& record);

class Persistor {
 public:
  virtual ~Persistor() = default;

  /// Replaces `data` with the file's JSON value. A read failure comes back
  /// with its kind (Error::Kind::NotExist for a missing file); content that
  /// is not JSON gives Kind::Empty when it is only white space, otherwise
  /// Kind::Malformed, and leaves `data` as it was. A file that is not a
  /// regular file, is larger than kMaxConfigFileBytes (as read, or once
  /// indented) or nests deeper than sdk::kMaxJSONNesting is refused with a
  /// Kind::Generic error, `data` left as it was.
  virtual Status Load(nlohmann::ordered_json& data) = 0;

  /// Writes `data` as JSON indented with two blanks, members in their stored
  /// order, no line break after the closing brace.
  virtual Status Save(const nlohmann::ordered_json& data) = 0;
};

/// The file-backed Persistor: no cache and no lock, every call goes to disk.
/// Save creates the parent directories (0700) when the file is missing and
/// writes the file (0600 when new) atomically; text longer than
/// kMaxConfigFileBytes, which Load would refuse, is not written: an error,
/// the file left as it was.
class DiskPersistor : public Persistor {
 public:
  explicit DiskPersistor(std::string filePath) : filePath_(std::move(filePath)) {}

  Status Load(nlohmann::ordered_json& data) override;
  Status Save(const nlohmann::ordered_json& data) override;

  const std::string& FilePath() const { return filePath_; }

 private:
  std::string filePath_;
  // The numbers of the file last read whose text a write would change: a
  // number written back with its value unchanged keeps its text.
  sdk::NumberTexts numberTexts_;
};

/// A JSON library failure as a terminal-ready text.
std::string JSONErrorText(const std::exception& e);

/// The JSON text that DiskPersistor writes for `data`: two blanks a level.
/// A number at a place of `texts` whose value is that text's is written as
/// the text.
Result<std::string> EncodeIndentedJSON(const nlohmann::ordered_json& data,
                                       const sdk::NumberTexts& texts = {});

}  // namespace sdk::configuration
