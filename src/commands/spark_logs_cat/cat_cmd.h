#ifndef MC_COMMANDS_SPARK_LOGS_CAT_CAT_CMD_H_
#define MC_COMMANDS_SPARK_LOGS_CAT_CAT_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// spark-logs-cat: the logs asked for of a finished job, on standard output.
CommandDeclaration SparkLogsCatCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_LOGS_CAT_CAT_CMD_H_
