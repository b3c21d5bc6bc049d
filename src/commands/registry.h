#ifndef MC_COMMANDS_REGISTRY_H_
#define MC_COMMANDS_REGISTRY_H_

#include "frame/plugin/plugin.h"

namespace mc::commands {

// The registry of the commands, built once per process.
const frame::Registry& Commands();

}  // namespace mc::commands

#endif  // MC_COMMANDS_REGISTRY_H_
