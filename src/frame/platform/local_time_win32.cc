#include "frame/platform/local_time.h"

namespace mc::frame {

// The calendar has no offset field here: reading the local fields back as
// UTC gives the local time's distance from the moment itself.
LocalTime ToLocalTime(std::time_t secs) {
  LocalTime local;
  if (localtime_s(&local.tm, &secs) != 0) return local;
  std::tm fields = local.tm;
  const std::time_t as_utc = _mkgmtime(&fields);
  if (as_utc != -1) local.utc_offset = static_cast<long>(as_utc - secs);
  return local;
}

std::tm ToUtcTime(std::time_t secs) {
  std::tm tm{};
  gmtime_s(&tm, &secs);
  return tm;
}

}  // namespace mc::frame
