#include "frame/hostconfig/config_helpers.h"

#include <filesystem>

namespace mc::frame {

std::string WindowsHomeDir(const Environment& env) {
  std::string home = env.GetOr("HOMEDRIVE") + env.GetOr("HOMEPATH");
  if (home.empty()) home = env.GetOr("USERPROFILE");
  return home;
}

std::string PosixHomeDir(const Environment& env) { return env.GetOr("HOME"); }

std::string JoinPath(const std::string& first, const std::string& second) {
  if (first.empty()) {
    return std::filesystem::path(second).lexically_normal().string();
  }
  return (std::filesystem::path(first) / second).lexically_normal().string();
}

std::string ConfigDir(const Environment& env) {
  const std::string quellon_home = env.GetOr("QUELLON_HOME");
  if (!quellon_home.empty()) return JoinPath(quellon_home, ".quellon");
  return JoinPath(UserHomeDir(env), ".quellon");
}

std::string ConfigFilePath(const Environment& env) {
  return JoinPath(ConfigDir(env), "config.json");
}

std::string CFConfigFilePath(const Environment& env) {
  return JoinPath(JoinPath(ConfigDir(env), ".cf"), "config.json");
}

std::string PluginDir(const Environment& env, const std::string& plugin_name) {
  return JoinPath(JoinPath(ConfigDir(env), "plugins"), plugin_name);
}

}  // namespace mc::frame
