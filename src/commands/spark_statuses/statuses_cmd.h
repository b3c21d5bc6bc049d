#ifndef MC_COMMANDS_SPARK_STATUSES_STATUSES_CMD_H_
#define MC_COMMANDS_SPARK_STATUSES_STATUSES_CMD_H_

#include "commands/kit/declared_command.h"

namespace mc::commands {

// spark-job-statuses: a range of Livy batches.
CommandDeclaration SparkJobStatusesCommand();

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_STATUSES_STATUSES_CMD_H_
