#ifndef MC_JOBS_LOG_DISCOVERY_H_
#define MC_JOBS_LOG_DISCOVERY_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "clients/livy/livy_client.h"
#include "clients/webhdfs/webhdfs.h"
#include "models/webhdfs.h"

namespace mc::frame {
class Client;
class UI;
}  // namespace mc::frame

// Finding a finished job's aggregated logs, as the log commands share it.
namespace mc::jobs {

// What DiscoverLogs finds out about the application.
struct LogDiscovery {
  // The node files of "/app-logs/livy/logs/<application ID>", as listed.
  std::vector<models::HDFSFileStatus> files;
  // The last attempt's driver: its node (empty when YARN did not say) and
  // container.
  std::string node;
  std::string container;
  std::string app_id;
};

// The job's application (from Livy, unless arg is the application ID),
// that YARN says it has ended, its driver's container and node, and the
// listing of its node files. Each step says what it asks before it asks.
Result<LogDiscovery> DiscoverLogs(frame::UI& ui, const frame::Client& client,
                                  const clients::HDFS& hdfs,
                                  const std::string& gateway,
                                  const std::string& arg, bool by_app_id);

// The outcome of a Livy read as the log commands tell it: the credentials
// and an unknown job first, then Livy's own message, then what the client
// saw.
Error JudgeLogsRead(const clients::LivyOutcome& outcome,
                    const std::string& job_id);

}  // namespace mc::jobs

#endif  // MC_JOBS_LOG_DISCOVERY_H_
