#ifndef MC_FRAME_STORE_PLUGIN_CONFIG_H_
#define MC_FRAME_STORE_PLUGIN_CONFIG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace mc::frame {

class Persistor;

// A stored value read with a conversion: on a type mismatch, value is the
// default and error is a PluginConfigTypeError.
template <class T>
struct ConfigValue {
  T value;
  Error error;
};

// The plug-in's persistent key/value store (one JSON file). Loaded once, on
// first use; every Set and Erase rewrites the whole file. Safe for
// concurrent use.
class PluginConfig {
 public:
  virtual ~PluginConfig() = default;
  virtual Error Erase(const std::string& key) = 0;
  virtual bool Exists(const std::string& key) = 0;
  virtual std::optional<nlohmann::json> Get(const std::string& key) = 0;
  virtual ConfigValue<bool> GetBool(const std::string& key) = 0;
  virtual ConfigValue<bool> GetBoolWithDefault(const std::string& key,
                                               bool def) = 0;
  virtual ConfigValue<double> GetFloat(const std::string& key) = 0;
  virtual ConfigValue<double> GetFloatWithDefault(const std::string& key,
                                                  double def) = 0;
  virtual ConfigValue<std::vector<double>> GetFloatSlice(
      const std::string& key) = 0;
  virtual ConfigValue<int64_t> GetInt(const std::string& key) = 0;
  virtual ConfigValue<int64_t> GetIntWithDefault(const std::string& key,
                                                 int64_t def) = 0;
  virtual ConfigValue<std::vector<int64_t>> GetIntSlice(
      const std::string& key) = 0;
  virtual ConfigValue<std::string> GetString(const std::string& key) = 0;
  virtual ConfigValue<std::string> GetStringWithDefault(
      const std::string& key, const std::string& def) = 0;
  virtual ConfigValue<std::map<std::string, nlohmann::json>> GetStringMap(
      const std::string& key) = 0;
  virtual ConfigValue<std::map<std::string, std::string>> GetStringMapString(
      const std::string& key) = 0;
  virtual ConfigValue<std::vector<std::string>> GetStringSlice(
      const std::string& key) = 0;
  virtual nlohmann::json GetWithDefault(const std::string& key,
                                        const nlohmann::json& def) = 0;
  virtual Error Set(const std::string& key, const nlohmann::json& value) = 0;
};

// The failure of a typed getter whose stored value does not convert. Its
// text names the key, the expected type and the stored value's type in the
// host's terms ("string", "float64", "bool", "[]interface {}",
// "map[string]interface {}").
struct PluginConfigTypeError {
  std::string Key;
  std::string ExpectedType;
  nlohmann::json Value;

  std::string Text() const;
  Error ToError() const { return Error::Failed(Text()); }
};

// A store on the given persistor; nothing is read before the first
// operation. A load that fails is an unexpected failure (mc::Panic with the
// failure's text). Set and Erase fail with T("Unable to save plugin config: ")
// followed by the reason; the in-memory change is kept.
std::unique_ptr<PluginConfig> NewPluginConfig(
    std::unique_ptr<Persistor> persistor);

// A store on the JSON file at path (a DiskPersistor).
std::unique_ptr<PluginConfig> LoadPluginConfigFromPath(const std::string& path);

}  // namespace mc::frame

#endif  // MC_FRAME_STORE_PLUGIN_CONFIG_H_
