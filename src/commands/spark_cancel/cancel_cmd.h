#ifndef MC_COMMANDS_SPARK_CANCEL_CANCEL_CMD_H_
#define MC_COMMANDS_SPARK_CANCEL_CANCEL_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// spark-job-cancel: deletes a Livy batch.
CommandDeclaration SparkJobCancelCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_CANCEL_CANCEL_CMD_H_
