/*
 * Keeps a plug-in's settings as one JSON object in memory and hands the whole object to the
 * persistor after each change. The first access loads it, once, and a failed load ends the command
 * with a Panic. The typed getters take a copy from Get and pass it to a converter, where
 * std::nullopt means the value does not fit and becomes a TypeError beside the fallback value.
 * Readers share lock_, while Set and Erase hold it exclusively through the change and the save.
 */
#include "sdk/plugin/plugin_config.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <utility>

#include "sdk/configuration/persistor.h"
#include "sdk/parse_double.h"
#include "sdk/plugin/panic.h"

namespace sdk::plugin {
namespace {

using json = nlohmann::json;

// Shortest decimal that reads back to the same double, never with an exponent.
// The shortest digits come from the scientific form and are placed by hand:
// the fixed form of to_chars may print every exact digit of a large number.
std::string formatFloat(double d) {
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so 64
  // is ample.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return json(d).dump();
  std::string sci(buf, end);
  // These have no digits to place and would break the exponent search below, so they return as
  // printed.
  if (sci.find_first_of("0123456789") == std::string::npos) return sci;  // inf, nan
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  // stoi accepts the sign that the scientific form puts before the exponent, as in "+21" or "-07".
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // digits holds d1 d2 ... dn with the value d1.d2...dn * 10^exponent.
  int point = exponent + 1;  // digits before the decimal point
  std::string out;
  // 1.5e-07 has digits "15" and point -6, so six zeros follow "0." and the result is 0.00000015.
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // 1e+21 has the single digit "1" and point 22, so 21 zeros are added. Zero itself has point 1
    // and stays "0".
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // 1.25e+01 has digits "125" and point 2, which gives 12.5.
    out = digits.substr(0, static_cast<size_t>(point)) + "." +
          digits.substr(static_cast<size_t>(point));
  }
  return negative ? "-" + out : out;
}

// Null, arrays and objects have no text form here and give std::nullopt.
std::optional<std::string> toString(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Tested before the signed case because is_number_integer is also true for unsigned numbers, and
  // those above the int64_t maximum would come out negative.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) return formatFloat(v.get<double>());
  return std::nullopt;
}

// Only a JSON boolean or one of these exact spellings converts. The number 1, "yes" and an empty
// string all give std::nullopt.
std::optional<bool> toBool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return std::nullopt;
}

// A signed 64-bit integer whose base follows its prefix: 0x/0X hexadecimal, a
// leading 0 octal, else decimal.
std::optional<int64_t> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // "-0x10" gives -16 and "010" gives 8. A lone "0" is too short for either prefix and stays
  // decimal, while "08" fails because 8 is not an octal digit.
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  // Catches empty text, a bare sign and a bare "0x".
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // from_chars stops at the first character it cannot use, so the end pointer must be checked as
  // well, or "12abc" would pass as 12.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. A magnitude of 9223372036854775808
    // cannot be held as a positive int64_t and then negated, so the minimum is returned directly.
    if (magnitude > limit + 1) return std::nullopt;
    return magnitude == limit + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > limit) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<double> parseFloat(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The sign is already taken off, so a second one, as in "--1", is refused here.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  auto format = std::chars_format::general;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    format = std::chars_format::hex;
    // The hex format expects the digits without their 0x prefix.
    s.remove_prefix(2);
  }
  double d = 0;
  auto [ptr, ec] = ParseDouble(s.data(), s.data() + s.size(), d, format);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -d : d;
}

std::optional<int64_t> toInt(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // Larger values are refused rather than wrapped to a negative number.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. In the test below the upper
    // bound is exclusive because it is 2^63, one past the largest int64_t, and the negated form
    // also turns away NaN.
    double d = std::trunc(v.get<double>());
    // Outside this range the conversion has no meaningful result.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) return parseInt(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> toFloat(const json& v) {
  // Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return parseFloat(v.get_ref<const std::string&>());
  return std::nullopt;
}

// A missing key gives an empty list and no error. One element that does not convert fails the
// whole list: the elements converted so far are dropped, and the error names the key, not the
// element.
template <class T, class Convert>
Converted<std::vector<T>> convertList(const std::string& key, const std::optional<json>& v,
                                      const char* expected, Convert convert) {
  if (!v) return {{}, std::nullopt};
  if (!v->is_array()) return {{}, TypeError{key, expected}.ToError()};
  std::vector<T> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto c = convert(e);
    if (!c) return {{}, TypeError{key, expected}.ToError()};
    out.push_back(std::move(*c));
  }
  return {std::move(out), std::nullopt};
}

// Every public call reaches data_ under lock_ and after ensureLoaded. The constructor reads
// nothing, so a load failure appears at the first use of the settings.
class pluginConfigImpl : public PluginConfig {
 public:
  explicit pluginConfigImpl(std::shared_ptr<sdk::configuration::Persistor> persistor)
      : data_(json::object()), persistor_(std::move(persistor)) {}

  std::optional<json> Get(const std::string& key) override {
    // A shared lock is enough even though the first reader fills data_, because call_once makes
    // other readers wait until the load is over.
    std::shared_lock guard(lock_);
    ensureLoaded();
    auto it = data_.find(key);
    // A stored null counts as a missing key, so Exists is false and the getters use their
    // defaults. The value is returned as a copy and stays valid after the lock is released.
    if (it == data_.end() || it->is_null()) return std::nullopt;
    return *it;
  }

  json GetWithDefault(const std::string& key, const json& defaultVal) override {
    auto v = Get(key);
    return v ? std::move(*v) : defaultVal;
  }

  bool Exists(const std::string& key) override { return Get(key).has_value(); }

  Converted<std::string> GetString(const std::string& key) override {
    return GetStringWithDefault(key, "");
  }
  Converted<std::string> GetStringWithDefault(const std::string& key,
                                              const std::string& defaultVal) override {
    return scalar(key, defaultVal, "string", toString);
  }
  Converted<bool> GetBool(const std::string& key) override {
    return GetBoolWithDefault(key, false);
  }
  Converted<bool> GetBoolWithDefault(const std::string& key, bool defaultVal) override {
    return scalar(key, defaultVal, "bool", toBool);
  }
  Converted<int64_t> GetInt(const std::string& key) override { return GetIntWithDefault(key, 0); }
  Converted<int64_t> GetIntWithDefault(const std::string& key, int64_t defaultVal) override {
    return scalar(key, defaultVal, "int", toInt);
  }
  Converted<double> GetFloat(const std::string& key) override {
    return GetFloatWithDefault(key, 0);
  }
  Converted<double> GetFloatWithDefault(const std::string& key, double defaultVal) override {
    return scalar(key, defaultVal, "float64", toFloat);
  }

  Converted<std::vector<json>> GetSlice(const std::string& key) override {
    // This converter accepts every element, null included, so the only possible error is a value
    // that is not an array.
    return convertList<json>(key, Get(key), "[]interface{}",
                             [](const json& e) { return std::optional<json>(e); });
  }
  Converted<std::vector<std::string>> GetStringSlice(const std::string& key) override {
    return convertList<std::string>(key, Get(key), "[]string", toString);
  }
  Converted<std::vector<int64_t>> GetIntSlice(const std::string& key) override {
    return convertList<int64_t>(key, Get(key), "[]int", toInt);
  }
  Converted<std::vector<double>> GetFloatSlice(const std::string& key) override {
    return convertList<double>(key, Get(key), "[]float64", toFloat);
  }

  Converted<std::map<std::string, json>> GetStringMap(const std::string& key) override {
    auto v = Get(key);
    // A missing key is an empty map, not an error; only a value of another type is reported.
    if (!v) return {{}, std::nullopt};
    if (!v->is_object()) return {{}, TypeError{key, "map[string]interface{}"}.ToError()};
    std::map<std::string, json> out;
    for (auto& [k, e] : v->items()) out.emplace(k, e);
    return {std::move(out), std::nullopt};
  }

  Converted<std::map<std::string, std::string>> GetStringMapString(
      const std::string& key) override {
    auto v = Get(key);
    if (!v) return {{}, std::nullopt};
    const char* expected = "map[string]string";
    if (!v->is_object()) return {{}, TypeError{key, expected}.ToError()};
    std::map<std::string, std::string> out;
    for (auto& [k, e] : v->items()) {
      auto s = toString(e);
      // A null inside the map has no text form and fails the whole call, unlike a null stored
      // directly under a key, which counts as missing.
      if (!s) return {{}, TypeError{key, expected}.ToError()};
      out.emplace(k, std::move(*s));
    }
    return {std::move(out), std::nullopt};
  }

  Status Set(const std::string& key, const json& value) override {
    std::unique_lock guard(lock_);
    ensureLoaded();
    // Memory changes before the save, so if the save fails, later reads in this process still see
    // the new value.
    data_[key] = value;
    return save();
  }

  Status Erase(const std::string& key) override {
    std::unique_lock guard(lock_);
    ensureLoaded();
    // Erasing a key that is not there changes nothing, but the save still follows.
    data_.erase(key);
    return save();
  }

 private:
  // Tells a missing value from an unusable one: both return the default, but only the second adds
  // an error. With "abc" stored, GetIntWithDefault(key, 5) returns 5 together with a TypeError.
  template <class T, class Convert>
  Converted<T> scalar(const std::string& key, T defaultVal, const char* expected, Convert convert) {
    auto v = Get(key);
    if (!v) return {std::move(defaultVal), std::nullopt};
    auto c = convert(*v);
    if (!c) return {std::move(defaultVal), TypeError{key, expected}.ToError()};
    return {std::move(*c), std::nullopt};
  }

  // Catches exceptions itself and returns them as an Error. One that escaped through call_once
  // would leave the flag unset, and the next access would load again.
  std::optional<Error> load() {
    try {
      nlohmann::ordered_json raw;
      auto err = persistor_->Load(raw);
      // On a first run there is no file yet, so an empty object is saved at once and the result of
      // that save becomes the result of the load.
      if (err && err->IsNotExist()) return persistor_->Save(nlohmann::ordered_json::object());
      // Checked only after a successful read; an error from it is then handled just like a read
      // error.
      if (!err) err = sdk::configuration::NotARecord(raw, "the plugin config");
      if (err) {
        // Settings that could not be read are not replaced by the few set
        // afterwards; a blank file holds nothing to lose.
        if (err->GetKind() != Error::Kind::Empty) damaged_ = err;
        return err;
      }
      // A null document leaves data_ as the empty object the constructor gave it.
      if (!raw.is_null()) data_ = json(raw);
      return std::nullopt;
    } catch (const std::exception& e) {
      return Error(sdk::configuration::JSONErrorText(e));
    }
  }

  // The caller holds the lock. The once-flag is set before the exception is
  // raised, so a failed load is never retried.
  void ensureLoaded() {
    std::optional<Error> failure;
    std::call_once(initOnce_, [&] { failure = load(); });
    // Only the call that ran the load has failure set. If that Panic is caught, later calls pass
    // through here and find data_ empty.
    if (failure) RaisePanic(failure->Message());
  }

  // The caller holds lock_ exclusively, so data_ cannot change while it is copied and written.
  Status save() {
    // Starting from damaged_ means that an error kept by load skips the write and is reported
    // again on each attempt to save.
    Status err = damaged_;
    try {
      // json keeps object keys sorted, so the file lists them in byte order.
      if (!err) err = persistor_->Save(nlohmann::ordered_json(data_));
    } catch (const std::exception& e) {
      err = Error(sdk::configuration::JSONErrorText(e));
    }
    if (err) return Error("unable to save plugin config: " + err->Message());
    return std::nullopt;
  }

  std::once_flag initOnce_;
  std::shared_mutex lock_;
  // Guarded by lock_. It is replaced only by a load that succeeds, and is an empty object until
  // then.
  json data_;
  /// Why the file is not to be rewritten.
  Status damaged_;
  std::shared_ptr<sdk::configuration::Persistor> persistor_;
};

}  // namespace

// For the key "port" and the type "int" this reads: plugin config: port - unable to convert value
// to type int.
std::string TypeError::Message() const {
  return "plugin config: " + Key + " - unable to convert value to type " + ExpectedType + ".";
}

// Neither factory touches the file; it is first read when a setting is used.
std::unique_ptr<PluginConfig> NewPluginConfig(const std::string& filePath) {
  return NewPluginConfigFromPersistor(
      std::make_shared<sdk::configuration::DiskPersistor>(filePath));
}

// The persistor is shared, so a caller may keep its own pointer to it, and it lives at least as
// long as the returned object.
std::unique_ptr<PluginConfig> NewPluginConfigFromPersistor(
    std::shared_ptr<sdk::configuration::Persistor> persistor) {
  return std::make_unique<pluginConfigImpl>(std::move(persistor));
}

}  // namespace sdk::plugin
