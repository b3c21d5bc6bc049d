#ifndef MC_COMMANDS_SPARK_SUBMIT_INTERRUPTS_H_
#define MC_COMMANDS_SPARK_SUBMIT_INTERRUPTS_H_

#include <memory>

namespace mc::commands {

// Delivery of the keyboard interrupt (Control C) and the termination request
// (signal 15) to a waiting thread instead of ending the process.
class InterruptWatch {
 public:
  virtual ~InterruptWatch() = default;
  // Blocks until an interrupt or termination request arrives (true) or
  // Stop is called (false). One request is remembered while nobody waits.
  virtual bool Wait() = 0;
  // Makes every Wait, present and future, return false. Thread-safe.
  virtual void Stop() = 0;
  // The signal behind the last Wait that returned true: 2 for an interrupt,
  // 15 for a termination request.
  virtual int LastSignal() const { return 2; }
};

// Takes the two signals over for the life of the returned object, which
// puts the previous handling back when destroyed. At most one at a time.
std::unique_ptr<InterruptWatch> TakeOverInterrupts();

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_SUBMIT_INTERRUPTS_H_
