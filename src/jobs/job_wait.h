#ifndef MC_JOBS_JOB_WAIT_H_
#define MC_JOBS_JOB_WAIT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

#include "frame/platform/interrupts.h"
#include "frame/rest/client.h"

namespace mc::frame {
class UI;
}

namespace mc::jobs {

// Exit statuses of spark-job-wait besides 0 (the job succeeded) and 1 (the
// command failed).
inline constexpr int kJobFailedStatus = 3;
inline constexpr int kTimedOutStatus = 124;

// The waits of spark-job-wait. The command uses the defaults; tests
// shorten them.
struct JobWaitTimings {
  // Between the end of one poll and the start of the next.
  std::chrono::milliseconds period{std::chrono::seconds(10)};
  // How long polls may fail in a row (no answer, 502, 503, 504).
  std::chrono::milliseconds outage{std::chrono::minutes(2)};
  // How long to wait for YARN to finish aggregating a failed job's logs,
  // and how often to ask.
  std::chrono::milliseconds log_wait{std::chrono::minutes(2)};
  std::chrono::milliseconds log_period{std::chrono::seconds(5)};
};

struct JobWaitRequest {
  // The run's REST client, holding the run's credentials; the wait keeps
  // its own copy (sharing the HTTP client), so that a poll still running
  // when the wait ends uses nothing the caller frees.
  frame::Client client;
  std::string gateway;
  std::string job_id;  // as typed
  // No limit when empty; timeout_text is the option as typed ("90s").
  std::optional<std::chrono::milliseconds> timeout;
  std::string timeout_text;
  // Lines of the driver's stderr shown for a job that did not succeed.
  int64_t log_lines = 50;
};

// What the wait saw, for the command's record.
struct JobWaitReport {
  // Livy's last state (YARN's once Livy had forgotten the batch) and the
  // application ID, as far as they were seen.
  std::string state;
  std::string app_id;
  // YARN's word on an ended application, when it was read.
  std::optional<std::string> final_status;
  std::optional<std::string> diagnostics;
  // The driver's stderr tail, when it was read; or why it could not be.
  std::optional<std::vector<std::string>> stderr_tail;
  std::string logs_error;
  // The failure the wait printed (exit status 1).
  Error failure;
};

// Takes Control C and signal 15 over for the life of the object it returns.
using frame::InterruptWatch;
using InterruptTakeover = std::function<std::unique_ptr<InterruptWatch>()>;

// Waits until the job ends and reports how: polls Livy for the batch (and
// YARN for its application once there is one), prints the state changes,
// the final status block and, for a job that did not succeed, the tail of
// its driver's stderr. Signals are taken over while it waits (not while the
// logs are read, so that their temporary files are guarded as spark-logs
// guards them). Returns the exit status: 0 succeeded, 1 the command failed
// (printed), kJobFailedStatus, kTimedOutStatus, or 128 plus the signal.
// When `report` is given it is filled in.
int WaitForJob(frame::UI& ui, const InterruptTakeover& take_over,
               JobWaitRequest request, const JobWaitTimings& timings = {},
               JobWaitReport* report = nullptr);

}  // namespace mc::jobs

#endif  // MC_JOBS_JOB_WAIT_H_
