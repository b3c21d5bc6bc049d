#ifndef MC_JOBS_STATUS_BLOCK_H_
#define MC_JOBS_STATUS_BLOCK_H_

#include "models/livy.h"

namespace mc::frame {
class UI;
}

namespace mc::jobs {

// The "App ID", "State", "App Info" and (with_log) "Log lines" lines of a
// batch, as spark-job-status, spark-job-statuses and spark-job-wait show
// them, with the control characters of the server's values made visible.
void SayBatchDetails(frame::UI& ui, const models::Batch& batch, bool with_log);

}  // namespace mc::jobs

#endif  // MC_JOBS_STATUS_BLOCK_H_
