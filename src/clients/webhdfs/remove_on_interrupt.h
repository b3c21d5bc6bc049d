#ifndef MC_CLIENTS_WEBHDFS_REMOVE_ON_INTERRUPT_H_
#define MC_CLIENTS_WEBHDFS_REMOVE_ON_INTERRUPT_H_

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace mc::clients {

// While it lives, an interrupt (Control-C) or a request to end the process
// (SIGTERM; a console close on Windows) first removes the file it is armed
// with, then takes its usual course, so that a transfer cut short leaves no
// partial file behind. Only one guard may live at a time; it is used from
// one thread.
class RemoveOnInterrupt {
 public:
  RemoveOnInterrupt();
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

  // The file to remove from now on (replacing any earlier one).
  void Arm(const std::string& path);
  // Nothing to remove any more: the file was moved into place or removed.
  void Disarm();

  // While a Hold lives, an interrupt or a request to end waits and takes
  // its course when the Hold ends. Creating the file and arming the guard
  // inside one leaves no instant at which the file is on disk unguarded.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

#ifndef _WIN32
   private:
    sigset_t saved_;  // the mask before the hold
#endif
  };
};

}  // namespace mc::clients

#endif  // MC_CLIENTS_WEBHDFS_REMOVE_ON_INTERRUPT_H_
