#ifndef MC_COMMANDS_KERNELS_KERNELS_CMD_H_
#define MC_COMMANDS_KERNELS_KERNELS_CMD_H_

#include "commands/kit/command_spec.h"

namespace mc::commands {

// kernels: the Jupyter Kernel Gateway's kernels and their specs.
CommandSpec KernelsCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_KERNELS_KERNELS_CMD_H_
