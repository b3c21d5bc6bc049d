/*
 * Keeps a plug-in's settings as one JSON object in memory, loads it through a Persistor on first
 * use and saves the whole object after each change. The public methods are thin wrappers: lookups
 * go through read, typed ones through typed on top of it, and changes through write. The free
 * functions at the start convert a stored value to the type asked for, and give nullopt when it
 * does not fit. A shared mutex lets lookups run side by side while a load or a change has the data
 * to itself.
 */
#include "frame/plugin/plugin_config.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "base/panic.h"
#include "frame/i18n/i18n.h"
#include "frame/plugin/disk_persistor.h"
#include "frame/plugin/json_marshal.h"
#include "util/format.h"
#include "util/json_input.h"

namespace mc::frame {
namespace {

using nlohmann::json;

// The stored value's type as the host names it; every number is a float64
// there, whether it came from the file or from Set.
std::string goTypeName(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "float64";
    case json::value_t::array:
      return "[]interface {}";
    case json::value_t::object:
      return "map[string]interface {}";
    // In practice this is null, including a null that sits inside a list or map.
    default:
      return "<nil>";
  }
}

// Scalars have a text form, so the number 8080 reads as "8080" and true as "true". Null, arrays
// and objects do not convert.
std::optional<std::string> toString(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return v.get<std::string>();
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
      return std::to_string(v.get<int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(v.get<uint64_t>());
    case json::value_t::number_float:
      // Plain decimal, as few digits as represent the value, no exponent.
      return util::ShortestF(v.get<double>());
    default:
      return std::nullopt;
  }
}

// Accepts a boolean or one of the listed spellings. The string "1" is true, but the number 1 does
// not convert, and neither does a mixed spelling such as "tRUE".
std::optional<bool> toBool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" ||
      s == "True") {
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" ||
      s == "False") {
    return false;
  }
  return std::nullopt;
}

// An integer with optional sign, hexadecimal after 0x or 0X, octal after a
// leading 0, decimal otherwise.
std::optional<int64_t> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // "0x1F" gives 31 and "017" gives 15. A lone "0" stays decimal, because the octal branch wants
  // another character after it, and "08" fails since 8 is no octal digit.
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  // Refuses "", "-" and "0x", and makes the s[0] below valid.
  if (s.empty()) return std::nullopt;
  // Parsed without the sign, because the magnitude of the smallest int64, 2^63, does not fit in an
  // int64.
  uint64_t magnitude = 0;
  auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // from_chars would accept a sign of its own after the prefix.
  if (ec != std::errc() || end != s.data() + s.size() || s[0] == '-') {
    return std::nullopt;
  }
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (negative) {
    // Negative numbers reach one further than positive ones: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // The subtraction wraps in unsigned arithmetic, where it is well defined: a magnitude of 5
    // becomes 2^64 - 5, which converts to -5.
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<int64_t> toInt(const json& v) {
  switch (v.type()) {
    case json::value_t::number_integer:
      return v.get<int64_t>();
    case json::value_t::number_unsigned: {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<int64_t>(u);
    }
    case json::value_t::number_float: {
      // Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2.
      const double t = std::trunc(v.get<double>());
      // 2^63 is the first value an int64 cannot hold.
      if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
        return std::nullopt;
      }
      return static_cast<int64_t>(t);
    }
    case json::value_t::string:
      // Strings must be whole integers: "2.9" is refused although the number 2.9 gives 2.
      return parseInt(v.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

// A decimal floating-point number: optional sign, digits with an optional
// fraction, optional exponent. Spellings such as "inf" or "nan" are not
// numbers here.
std::optional<double> parseFloat(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-'))
    body.remove_prefix(1);
  size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." does not.
  size_t digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) {
    ++i, ++digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() &&
           std::isdigit(static_cast<unsigned char>(body[i]))) {
      ++i, ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < body.size() &&
           std::isdigit(static_cast<unsigned char>(body[i]))) {
      ++i, ++exp_digits;
    }
    // An exponent mark needs digits after it: "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  // The body goes in without its sign because from_chars rejects a leading plus. A value out of
  // range, such as 1e999, comes back as an error and gives nullopt.
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(),
                                   value, std::chars_format::general);
  if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // At least one digit was found, so s is not empty. "-1.5e3" is parsed as 1500 and negated here.
  return s[0] == '-' ? -value : value;
}

std::optional<double> toFloat(const json& v) {
  // Integers convert as well; beyond 2^53 they may be rounded to the nearest double.
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return parseFloat(v.get_ref<const std::string&>());
  return std::nullopt;
}

// Converts a whole array or nothing. With toInt, [1, "2"] gives 1 and 2, while [1, "x"] gives
// nullopt rather than a shorter list.
template <class T, class Convert>
std::optional<std::vector<T>> toSlice(const json& v, Convert convert) {
  if (!v.is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(v.size());
  for (const json& element : v) {
    std::optional<T> converted = convert(element);
    if (!converted) return std::nullopt;
    out.push_back(std::move(*converted));
  }
  return out;
}

// The same rule for objects: one member that does not convert fails the whole map.
template <class T, class Convert>
std::optional<std::map<std::string, T>> toMap(const json& v, Convert convert) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, T> out;
  for (const auto& [name, member] : v.items()) {
    std::optional<T> converted = convert(member);
    if (!converted) return std::nullopt;
    out.emplace(name, std::move(*converted));
  }
  return out;
}

// The store's map, as the file holds it.
class StoreData : public DataInterface {
 public:
  Result<std::string> Marshal() const override { return MarshalIndent(map_); }

  Error Unmarshal(std::string_view bytes) override {
    // Checked first: a file nested too deep would overflow the stack of
    // the copies below, so it counts as damaged.
    std::optional<std::string> text = util::CleanJSONText(bytes);
    // With exceptions off, a syntax error yields a discarded value, so text refused by the check
    // above and text refused by the parser meet the same test below.
    json parsed = text ? json::parse(*text, nullptr, /*allow_exceptions=*/false)
                       : json(json::value_t::discarded);
    if (parsed.is_discarded()) {
      return Error::Failed("plugin config: the file is not valid JSON");
    }
    if (!parsed.is_object()) {
      return Error::Failed(
          "plugin config: the file does not hold a JSON object");
    }
    // Merges into the map: keys in the file replace those already held, and other keys stay. Both
    // checks come first, so a rejected file leaves the map as it was.
    for (auto& [key, value] : parsed.items()) map_[key] = std::move(value);
    return Error();
  }

  json& map() { return map_; }
  const json& map() const { return map_; }

 private:
  // Starts as an object, not null, so that lookups and erasing by key work and an unfilled store
  // is saved as {}.
  json map_ = json::object();
};

class JSONPluginConfig : public PluginConfig {
 public:
  explicit JSONPluginConfig(std::unique_ptr<Persistor> persistor)
      : persistor_(std::move(persistor)) {}

  Error Erase(const std::string& key) override {
    // Erasing a key that is not there changes nothing, but the file is still saved.
    return write([&](json& map) { map.erase(key); });
  }

  bool Exists(const std::string& key) override {
    return read(
        key, [](const json*) { return true; }, false);
  }

  std::optional<json> Get(const std::string& key) override {
    // Returns a copy, because the stored value may change once read has released the lock.
    return read(
        key, [](const json* v) { return std::optional<json>(*v); },
        std::optional<json>());
  }

  ConfigValue<bool> GetBool(const std::string& key) override {
    return GetBoolWithDefault(key, false);
  }
  ConfigValue<bool> GetBoolWithDefault(const std::string& key,
                                       bool def) override {
    return typed<bool>(key, def, "bool", toBool);
  }

  ConfigValue<double> GetFloat(const std::string& key) override {
    return GetFloatWithDefault(key, 0.0);
  }
  ConfigValue<double> GetFloatWithDefault(const std::string& key,
                                          double def) override {
    return typed<double>(key, def, "float", toFloat);
  }
  ConfigValue<std::vector<double>> GetFloatSlice(
      const std::string& key) override {
    return typed<std::vector<double>>(key, {}, "[]float64", [](const json& v) {
      return toSlice<double>(v, toFloat);
    });
  }

  ConfigValue<int64_t> GetInt(const std::string& key) override {
    return GetIntWithDefault(key, 0);
  }
  ConfigValue<int64_t> GetIntWithDefault(const std::string& key,
                                         int64_t def) override {
    return typed<int64_t>(key, def, "int", toInt);
  }
  ConfigValue<std::vector<int64_t>> GetIntSlice(
      const std::string& key) override {
    return typed<std::vector<int64_t>>(key, {}, "[]int", [](const json& v) {
      return toSlice<int64_t>(v, toInt);
    });
  }

  ConfigValue<std::string> GetString(const std::string& key) override {
    return GetStringWithDefault(key, "");
  }
  ConfigValue<std::string> GetStringWithDefault(
      const std::string& key, const std::string& def) override {
    return typed<std::string>(key, def, "string", toString);
  }

  ConfigValue<std::map<std::string, json>> GetStringMap(
      const std::string& key) override {
    return typed<std::map<std::string, json>>(
        key, {}, "map[string]interface {}", [](const json& v) {
          // This conversion accepts any member, null included, so only a value that is not an
          // object is an error here.
          return toMap<json>(v, [](const json& m) { return std::optional(m); });
        });
  }
  ConfigValue<std::map<std::string, std::string>> GetStringMapString(
      const std::string& key) override {
    // Members pass through toString, so {"a": 1} gives "1" for a, while a null or nested member
    // makes the whole call report a type error.
    return typed<std::map<std::string, std::string>>(
        key, {}, "map[string]string",
        [](const json& v) { return toMap<std::string>(v, toString); });
  }
  ConfigValue<std::vector<std::string>> GetStringSlice(
      const std::string& key) override {
    return typed<std::vector<std::string>>(
        key, {}, "[]string",
        [](const json& v) { return toSlice<std::string>(v, toString); });
  }

  json GetWithDefault(const std::string& key, const json& def) override {
    return read(
        key, [](const json* v) { return *v; }, def);
  }

  Error Set(const std::string& key, const json& value) override {
    // Storing null keeps the key in the file, yet lookups then treat it as missing.
    return write([&](json& map) { map[key] = value; });
  }

 private:
  // Must be called before mu_ is taken: the load locks it exclusively, and a shared_mutex cannot
  // be locked twice by one thread. A load that fails ends in Panic, so callers need not handle an
  // error.
  void ensureLoaded() {
    load_once_.Run([this] {
      std::unique_lock lock(mu_);
      if (Error err = persistor_->Load(data_)) Panic(err.Text());
    });
  }

  // Calls found with the stored value, or returns absent when the key is
  // missing or holds null.
  template <class R, class Found>
  R read(const std::string& key, Found found, R absent) {
    ensureLoaded();
    // Held until found has returned, which keeps the pointer passed to it valid. For that reason
    // found must return a copy and not keep the pointer.
    std::shared_lock lock(mu_);
    const json& map = data_.map();
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return absent;
    return found(&*it);
  }

  // A missing key gives the default without an error; a value that does not convert gives the
  // default with one. With a default of 7, GetIntWithDefault returns 7 in both cases for an absent
  // key and for "abc", and only the error tells them apart.
  template <class T, class Convert>
  ConfigValue<T> typed(const std::string& key, T def, const char* expected,
                       Convert convert) {
    return read(
        key,
        [&](const json* v) -> ConfigValue<T> {
          std::optional<T> converted = convert(*v);
          if (!converted) {
            // def can be moved from here, because read's last argument was copied from it before
            // this lambda runs.
            return {std::move(def),
                    PluginConfigTypeError{key, expected, *v}.ToError()};
          }
          return {std::move(*converted), Error()};
        },
        ConfigValue<T>{def, Error()});
  }

  // Applies the change to the map and saves all of it under one exclusive lock, so saves reach the
  // persistor in the order of the changes and no lookup sees a change before its save has
  // finished. When the save fails, the caller gets the error and the change remains in memory.
  template <class Change>
  Error write(Change change) {
    ensureLoaded();
    std::unique_lock lock(mu_);
    change(data_.map());
    if (Error err = persistor_->Save(data_)) {
      return Error::Failed(T("Unable to save plugin config: ") + err.Text());
    }
    return Error();
  }

  LoadOnce load_once_;
  // Guards data_, and is also held across the persistor's Load and Save calls.
  std::shared_mutex mu_;
  StoreData data_;
  std::unique_ptr<Persistor> persistor_;
};

}  // namespace

// The type name stands in for %T, so a stored list asked for as a bool reads "expected type bool,
// but got []interface {}".
std::string PluginConfigTypeError::Text() const {
  return util::Format(
      "plugin config: invalid type of value for key '%s', expected type %s, "
      "but got %T",
      Key, ExpectedType, util::Arg::Custom("", "", goTypeName(Value)));
}

// Takes ownership of the persistor and does not call it yet; the first lookup or change triggers
// the load.
std::unique_ptr<PluginConfig> NewPluginConfig(
    std::unique_ptr<Persistor> persistor) {
  return std::make_unique<JSONPluginConfig>(std::move(persistor));
}

std::unique_ptr<PluginConfig> LoadPluginConfigFromPath(
    const std::string& path) {
  return NewPluginConfig(std::make_unique<DiskPersistor>(path));
}

}  // namespace mc::frame
