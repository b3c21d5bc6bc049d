#include "frame/platform/clock.h"

#include <thread>

namespace mc::frame {
namespace {

// The standard library's clocks and sleep serve both platforms alike.
class RealClock : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::chrono::milliseconds d) const override {
    if (d.count() > 0) std::this_thread::sleep_for(d);
  }
};

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace mc::frame
