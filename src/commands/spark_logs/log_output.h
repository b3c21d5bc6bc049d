#ifndef MC_COMMANDS_SPARK_LOGS_LOG_OUTPUT_H_
#define MC_COMMANDS_SPARK_LOGS_LOG_OUTPUT_H_

#include <string>
#include <string_view>

#include "base/result.h"

// Where spark-logs puts what it saves.
namespace mc::commands {

// "<dir>/jobid_<arg>_submission.log".
std::string SubmissionLogPath(const std::string& dir, const std::string& arg);

// "<dir>/<appid|jobid>_<arg>_<container>_<driver|executor>_<log>.log". The
// container ID and the log name come from the aggregated-log file: their
// path separators and control characters become "_", so the file lies
// directly in dir and its name is safe to list.
std::string ContainerLogPath(const std::string& dir, bool by_app_id,
                             const std::string& arg,
                             std::string_view container_id, bool driver,
                             std::string_view log_name);

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_LOGS_LOG_OUTPUT_H_
