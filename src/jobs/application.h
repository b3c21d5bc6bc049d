#ifndef MC_JOBS_APPLICATION_H_
#define MC_JOBS_APPLICATION_H_

#include <string>
#include <string_view>

#include "base/result.h"

// Finding a job's YARN application and its aggregated logs: the rules that
// spark-logs and the driver's stderr tail of spark-job-wait read alike.
namespace mc::jobs {

// The HDFS folder that holds, one file per node, the aggregated logs of the
// applications Livy started: an application's are below its ID.
inline constexpr char kAggregatedLogFolder[] = "/app-logs/livy/logs/";

// Whether YARN's state of an application says that it has ended.
bool YarnAppEnded(std::string_view state);

// The node that ran an attempt: the host of its "logsLink" without the
// port, or the empty text when the link has no port (or no host). Fails
// with "Error parsing spark driver logs link: <reason>".
Result<std::string> DriverNodeOf(const std::string& logs_link);

}  // namespace mc::jobs

#endif  // MC_JOBS_APPLICATION_H_
