#ifndef MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_
#define MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// spark-job-status: one Livy batch's status block.
CommandDeclaration SparkJobStatusCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_
