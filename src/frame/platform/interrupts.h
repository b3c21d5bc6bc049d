#ifndef MC_FRAME_PLATFORM_INTERRUPTS_H_
#define MC_FRAME_PLATFORM_INTERRUPTS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The one interrupt guard of the program. An interrupt (Control C), a
// termination request, a hang-up (a closed terminal) or a quit signal
// removes every temporary file and folder that the run has registered,
// runs the registered rollbacks (work staged elsewhere), and then ends the
// process by that same signal. A signal that the process ignored at start
// stays ignored and interrupts nothing. On Windows the console's control
// events take the signals' place.
//
// The guard is process-wide because a signal is: its state is reachable
// from the handler, and every operation here is thread-safe.
namespace mc::frame {

// Notes, once, what the process was started with: which of the signals it
// ignores, and the umask. The process entry calls it before anything else;
// a later call does nothing, and every user of the guard calls it too.
void NoteProcessStart();

// The permission bits a newly created file gets: 0666 less the umask as it
// was at start.
unsigned NewFileMode();

// From its registration until UnguardPath, an interrupt removes path (a
// folder with all it holds). Registering a path twice needs two UnguardPath
// calls. A file is registered before it is created, or created while
// interrupts are held (InterruptHold), so that no instant leaves it
// unguarded.
void GuardPath(const std::string& path, bool folder = false);
void UnguardPath(const std::string& path);

// While it lives, an interrupt waits: the guard does nothing until the hold
// ends. Creating a file and guarding its name inside one hold leaves no
// window. Holds are short; they must not wait on the network.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// While it lives, an interrupt runs undo (after the temporary files are
// gone, before the process ends). undo runs on another thread than the one
// that registered it, once every InterruptibleWork has ended; it may use
// the network. Once an interrupt has come, the destructor waits for the end
// of the process: the rollback is not withdrawn while it is due.
class Rollback {
 public:
  explicit Rollback(std::function<void()> undo);
  ~Rollback();
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;

 private:
  uint64_t id_;
};

// Work that a rollback must not overlap (an upload into what the rollback
// removes). Once an interrupt has come, a new InterruptibleWork never
// starts: its constructor waits for the end of the process. Work in
// progress should look at Interrupted() and give up soon.
class InterruptibleWork {
 public:
  InterruptibleWork();
  ~InterruptibleWork();
  InterruptibleWork(const InterruptibleWork&) = delete;
  InterruptibleWork& operator=(const InterruptibleWork&) = delete;
};

// True once an interrupt is being handled: the process is about to end.
bool Interrupted();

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

// Diverts the two signals to the returned watch for its life; hang-up and
// quit still end the process through the guard. At most one at a time.
std::unique_ptr<InterruptWatch> TakeOverInterrupts();

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_INTERRUPTS_H_
