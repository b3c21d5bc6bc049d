#ifndef MC_FRAME_PLATFORM_TERMINAL_H_
#define MC_FRAME_PLATFORM_TERMINAL_H_

#include <memory>
#include <string>

#include "base/result.h"

namespace mc::frame {

// Keeps a terminal from echoing what is typed, for the reading of one line.
// While echo is off an interrupt (Ctrl-C) restores the terminal's mode and
// ends the process with exit status 2, so that a cancelled password prompt
// never leaves the user's shell without echo. Destruction restores the mode
// and then the interrupt handling that was in place before.
//
// One at a time per process; used on the main thread.
class EchoOff {
 public:
  // Fails with the platform's reason when the terminal mode cannot be read.
  static Result<std::unique_ptr<EchoOff>> Begin(int fd);
  // The same, for a prompt written to line_fd: an interrupt writes the
  // missing line break there and then `record` to standard output (a
  // program reading it learns why the run ended). Both are kept until the
  // destruction.
  static Result<std::unique_ptr<EchoOff>> Begin(int fd, int line_fd,
                                                std::string record);
  ~EchoOff();

  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct State;
  explicit EchoOff(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_TERMINAL_H_
