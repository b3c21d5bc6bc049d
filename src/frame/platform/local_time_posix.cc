/*
 * Uses the reentrant conversions, which fill the caller's own tm instead of static storage shared
 * between threads.
 */
#include "frame/platform/local_time.h"

namespace mc::frame {

LocalTime ToLocalTime(std::time_t secs) {
  LocalTime local;
  localtime_r(&secs, &local.tm);
  local.utc_offset = local.tm.tm_gmtoff;
  return local;
}

std::tm ToUtcTime(std::time_t secs) {
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

}  // namespace mc::frame
