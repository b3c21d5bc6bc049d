#ifndef MC_COMMANDS_VERSIONS_VERSIONS_CMD_H_
#define MC_COMMANDS_VERSIONS_VERSIONS_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// versions: the cluster's version, or its services' versions, from Ambari.
CommandDeclaration VersionsCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_VERSIONS_VERSIONS_CMD_H_
