#include "frame/hostconfig/config_helpers.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "frame/platform/file_name.h"

namespace mc::frame {

std::string WindowsHomeDir(const Environment& env) {
  std::string home = env.GetOr("HOMEDRIVE") + env.GetOr("HOMEPATH");
  if (home.empty()) home = env.GetOr("USERPROFILE");
  return home;
}

std::string PosixHomeDir(const Environment& env) { return env.GetOr("HOME"); }

namespace {

// A path that normalising leaves as it is, judged conservatively: "/" or
// names joined by single slashes, none of them "." or "..".
bool plainlyNormal(std::string_view path) {
  if (path == "/") return true;
  if (path.empty() || path.back() == '/') return false;
  size_t start = path.front() == '/' ? 1 : 0;
  for (;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

}  // namespace

std::string JoinPath(const std::string& first, const std::string& second) {
  // Every start-up joins the settings paths; the filesystem library's
  // normalisation costs more than the rest of that, and joining a plain name
  // to a normal POSIX path needs none.
  if constexpr (std::filesystem::path::preferred_separator == '/') {
    if (plainlyNormal(first) && second.find('/') == std::string::npos &&
        plainlyNormal(second)) {
      return first == "/" ? first + second : first + "/" + second;
    }
  }
  if (first.empty()) {
    return Utf8FromPath(PathFromUtf8(second).lexically_normal());
  }
  return Utf8FromPath((PathFromUtf8(first) / PathFromUtf8(second)).lexically_normal());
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
