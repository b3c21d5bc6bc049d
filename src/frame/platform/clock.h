#ifndef MC_FRAME_PLATFORM_CLOCK_H_
#define MC_FRAME_PLATFORM_CLOCK_H_

#include <chrono>

namespace mc::frame {

// Waiting, injectable so that tests of a pause do not spend it.
// Implementations are safe for concurrent use.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  // Returns after d has passed (at once for d <= 0).
  virtual void Sleep(std::chrono::milliseconds d) const = 0;
};

// The real clock.
const Clock& SystemClock();

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_CLOCK_H_
