#ifndef MC_COMMANDS_ENDPOINT_ENDPOINT_CMD_H_
#define MC_COMMANDS_ENDPOINT_ENDPOINT_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// endpoint: shows, sets or erases where the cluster is.
CommandDeclaration EndpointCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_ENDPOINT_ENDPOINT_CMD_H_
