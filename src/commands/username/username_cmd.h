#ifndef MC_COMMANDS_USERNAME_USERNAME_CMD_H_
#define MC_COMMANDS_USERNAME_USERNAME_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// username: shows, sets or erases the default user.
CommandDeclaration UsernameCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_USERNAME_USERNAME_CMD_H_
