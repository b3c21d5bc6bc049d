/*
 * Makes the HOMEDRIVE, HOMEPATH and USERPROFILE rule the home directory that ConfigDir uses.
 */
#include "frame/hostconfig/config_helpers.h"

namespace mc::frame {

std::string UserHomeDir(const Environment& env) { return WindowsHomeDir(env); }

}  // namespace mc::frame
