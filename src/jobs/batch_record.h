#ifndef MC_JOBS_BATCH_RECORD_H_
#define MC_JOBS_BATCH_RECORD_H_

#include <nlohmann/json.hpp>

#include "models/livy.h"

namespace mc::jobs {

// Livy's batch under Livy's own names (id, state, appId, appInfo, log) for
// a command's record: an application ID not yet given is null, a text the
// reader cut is shown as the text mode shows it.
nlohmann::ordered_json BatchRecord(const models::Batch& batch);

}  // namespace mc::jobs

#endif  // MC_JOBS_BATCH_RECORD_H_
