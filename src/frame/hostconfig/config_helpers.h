#ifndef MC_FRAME_HOSTCONFIG_CONFIG_HELPERS_H_
#define MC_FRAME_HOSTCONFIG_CONFIG_HELPERS_H_

#include <string>

#include "frame/platform/environment.h"

namespace mc::frame {

// Where the host CLI and its plug-ins keep their files. Every path is joined
// with the platform's separator and cleaned.

// The user's home directory by the platform's rule (see the two below).
std::string UserHomeDir(const Environment& env);
// Windows: HOMEDRIVE followed directly by HOMEPATH; USERPROFILE when both are
// empty.
std::string WindowsHomeDir(const Environment& env);
// Other systems: HOME; empty when it is not set.
std::string PosixHomeDir(const Environment& env);

// QUELLON_HOME/.quellon when QUELLON_HOME is non-empty, otherwise
// <home>/.quellon.
std::string ConfigDir(const Environment& env);
// The host file: <config dir>/config.json.
std::string ConfigFilePath(const Environment& env);
// The compatibility file: <config dir>/.cf/config.json.
std::string CFConfigFilePath(const Environment& env);
// <config dir>/plugins/<plugin_name>.
std::string PluginDir(const Environment& env, const std::string& plugin_name);

// Joins path parts with the platform's separator and cleans the result.
std::string JoinPath(const std::string& first, const std::string& second);

}  // namespace mc::frame

#endif  // MC_FRAME_HOSTCONFIG_CONFIG_HELPERS_H_
