/*
 * Keeps the status in a function-local static, initialized thread-safely on first use.
 */
#include "frame/command/exit_status.h"

namespace mc::frame {

std::atomic<int>& ExitStatus() {
  static std::atomic<int> status{0};
  return status;
}

}  // namespace mc::frame
