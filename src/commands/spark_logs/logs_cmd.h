#ifndef MC_COMMANDS_SPARK_LOGS_LOGS_CMD_H_
#define MC_COMMANDS_SPARK_LOGS_LOGS_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// spark-logs: a job's submission, driver or executor logs.
CommandDeclaration SparkLogsCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_LOGS_LOGS_CMD_H_
