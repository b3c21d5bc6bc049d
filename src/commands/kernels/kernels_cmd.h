#ifndef MC_COMMANDS_KERNELS_KERNELS_CMD_H_
#define MC_COMMANDS_KERNELS_KERNELS_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// kernels: the Jupyter Kernel Gateway's kernels and their specs.
CommandDeclaration KernelsCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_KERNELS_KERNELS_CMD_H_
