// Locating the node files, as the log commands share it (jobs/log_discovery).
#include "commands/spark_logs/logs_run.h"

#include "jobs/log_discovery.h"

namespace mc::commands::spark_logs {

Result<Discovery> LogsRun::discoverLogs() {
  return jobs::DiscoverLogs(ui_, client_, hdfs_, gateway_, arg_, by_app_id_);
}

}  // namespace mc::commands::spark_logs
