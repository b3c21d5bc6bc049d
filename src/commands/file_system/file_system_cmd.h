#ifndef MC_COMMANDS_FILE_SYSTEM_FILE_SYSTEM_CMD_H_
#define MC_COMMANDS_FILE_SYSTEM_FILE_SYSTEM_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// file-system: HDFS through WebHDFS, one sub-command a run.
CommandDeclaration FileSystemCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_FILE_SYSTEM_FILE_SYSTEM_CMD_H_
