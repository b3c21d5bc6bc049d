#ifndef MC_SANDBOX_JOBS_H_
#define MC_SANDBOX_JOBS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sandbox/https_server.h"
#include "sandbox/webhdfs.h"

namespace mc::sandbox {

// Spark batch jobs: Livy's batch sessions and the YARN applications they
// run, on one clock. In units of the pace a job is "starting" for 2 units,
// gets its YARN application at 2, runs from 3 and ends at 8: "success", or
// "dead" when its application file is missing from HDFS or calls
// sys.exit(1) or raises. When an application ends (or is killed once it
// has started) its aggregated logs are written to
// /app-logs/livy/logs/<application ID>/ for two nodes, at once or after
// log_lag; YARN's logAggregationStatus goes from NOT_START through RUNNING
// (while the logs lag) to SUCCEEDED. Cancelling removes the Livy session;
// the YARN application stays, KILLED. Safe for concurrent use; a
// background thread moves the clock on.
class Jobs {
 public:
  Jobs(Hdfs& hdfs, std::chrono::milliseconds pace,
       std::chrono::milliseconds log_lag = std::chrono::milliseconds(0));
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // rest: the raw path after "/gateway/default/livy/v1".
  HttpResponse Livy(const HttpRequest& request, std::string_view rest);
  // rest: the raw path after "/gateway/default/resourcemanager/v1".
  HttpResponse Yarn(const HttpRequest& request, std::string_view rest);

  struct Job;

 private:
  HttpResponse create(const HttpRequest& request);
  HttpResponse list(const HttpRequest& request);
  HttpResponse app(const Job& job) const;
  void tickLoop();
  void advanceLocked(Job& job);
  void finishLocked(Job& job, const std::string& yarn_state);
  void writeLogsLocked(Job& job);

  Hdfs& hdfs_;
  std::chrono::milliseconds pace_;
  std::chrono::milliseconds log_lag_;
  int64_t cluster_ts_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int64_t next_id_ = 0;
  int64_t next_app_ = 1;
  std::map<int64_t, std::shared_ptr<Job>> sessions_;
  std::map<std::string, std::shared_ptr<Job>> apps_;
  std::thread ticker_;
};

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_JOBS_H_
