#ifndef MC_FRAME_PLUGIN_PLUGIN_CONFIG_H_
#define MC_FRAME_PLUGIN_PLUGIN_CONFIG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mc::frame {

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

}  // namespace mc::frame

#endif  // MC_FRAME_PLUGIN_PLUGIN_CONFIG_H_
