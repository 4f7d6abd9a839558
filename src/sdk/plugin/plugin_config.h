#pragma once
// The plug-in's own settings: a key/value store over one JSON file in the
// plug-in's directory, loaded on first use and rewritten after every change.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sdk/error.h"

namespace sdk::configuration {
class Persistor;
}

namespace sdk::plugin {

/// A typed read: the converted value, or the default with a TypeError.
template <class T>
struct Converted {
  T value;
  Status err;
};

/// A stored value that does not convert to the asked type.
struct TypeError {
  std::string Key;
  std::string ExpectedType;

  std::string Message() const;
  sdk::Error ToError() const { return sdk::Error(Message()); }
};

/// Values are JSON values; a null value counts as absent. The typed getters
/// convert as follows: string from text, boolean or number; bool from a
/// boolean or the texts 1 t T TRUE true True / 0 f F FALSE false False; int
/// from a number (truncated) or an integer text with 0x / 0 prefixes; float
/// from a number or a numeric text. The file that cannot be read or parsed
/// ends the command (RaisePanic) at first use.
class PluginConfig {
 public:
  virtual ~PluginConfig() = default;

  virtual std::optional<nlohmann::json> Get(const std::string& key) = 0;
  virtual nlohmann::json GetWithDefault(const std::string& key,
                                        const nlohmann::json& defaultVal) = 0;
  virtual bool Exists(const std::string& key) = 0;

  virtual Converted<std::string> GetString(const std::string& key) = 0;
  virtual Converted<std::string> GetStringWithDefault(const std::string& key,
                                                      const std::string& defaultVal) = 0;
  virtual Converted<bool> GetBool(const std::string& key) = 0;
  virtual Converted<bool> GetBoolWithDefault(const std::string& key, bool defaultVal) = 0;
  virtual Converted<int64_t> GetInt(const std::string& key) = 0;
  virtual Converted<int64_t> GetIntWithDefault(const std::string& key, int64_t defaultVal) = 0;
  virtual Converted<double> GetFloat(const std::string& key) = 0;
  virtual Converted<double> GetFloatWithDefault(const std::string& key, double defaultVal) = 0;

  /// Absent keys give empty results without error; one element that does not
  /// convert fails the whole list or map.
  virtual Converted<std::vector<nlohmann::json>> GetSlice(const std::string& key) = 0;
  virtual Converted<std::vector<std::string>> GetStringSlice(const std::string& key) = 0;
  virtual Converted<std::vector<int64_t>> GetIntSlice(const std::string& key) = 0;
  virtual Converted<std::vector<double>> GetFloatSlice(const std::string& key) = 0;
  virtual Converted<std::map<std::string, nlohmann::json>> GetStringMap(const std::string& key) = 0;
  virtual Converted<std::map<std::string, std::string>> GetStringMapString(
      const std::string& key) = 0;

  /// Stores and saves; a failed save is reported and the value stays in memory.
  virtual Status Set(const std::string& key, const nlohmann::json& value) = 0;
  /// Removes the key if present and saves either way.
  virtual Status Erase(const std::string& key) = 0;
};

/// The store over the settings file at `filePath`; nothing is read yet.
std::unique_ptr<PluginConfig> NewPluginConfig(const std::string& filePath);
/// The store over any file access.
std::unique_ptr<PluginConfig> NewPluginConfigFromPersistor(
    std::shared_ptr<sdk::configuration::Persistor> persistor);

}  // namespace sdk::plugin
