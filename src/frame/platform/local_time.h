#ifndef MC_FRAME_PLATFORM_LOCAL_TIME_H_
#define MC_FRAME_PLATFORM_LOCAL_TIME_H_

#include <ctime>

namespace mc::frame {

// A moment in the local time zone.
struct LocalTime {
  std::tm tm{};
  // Seconds east of UTC in effect at that moment.
  long utc_offset = 0;
};

// The local calendar time of secs. Safe for concurrent use.
LocalTime ToLocalTime(std::time_t secs);

// The UTC calendar time of secs. Safe for concurrent use.
std::tm ToUtcTime(std::time_t secs);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_LOCAL_TIME_H_
