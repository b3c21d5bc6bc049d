#ifndef MC_TESTING_FAKE_INTERRUPTS_H_
#define MC_TESTING_FAKE_INTERRUPTS_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "frame/platform/interrupts.h"

namespace mc::testing {

// An interrupt source that fires once after a delay (with the given
// signal), or never.
class FakeInterrupts : public frame::InterruptWatch {
 public:
  explicit FakeInterrupts(
      std::chrono::milliseconds after = std::chrono::milliseconds(-1),
      int signal = 2)
      : after_(after), signal_(signal) {}
  // Fires once `when` holds: a stage the test waits for, not a clock, so a
  // busy machine cannot make it fire early.
  explicit FakeInterrupts(std::function<bool()> when, int signal = 2)
      : when_(std::move(when)), signal_(signal) {}
  bool Wait() override {
    auto until = std::chrono::steady_clock::now() + after_;
    while (!stopped_) {
      if (when_ ? when_()
                : after_.count() >= 0 &&
                      std::chrono::steady_clock::now() >= until) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void Stop() override { stopped_ = true; }
  int LastSignal() const override { return signal_; }

 private:
  std::chrono::milliseconds after_{-1};
  std::function<bool()> when_;
  int signal_;
  std::atomic<bool> stopped_{false};
};

}  // namespace mc::testing

#endif  // MC_TESTING_FAKE_INTERRUPTS_H_
