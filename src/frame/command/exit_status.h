#ifndef MC_FRAME_COMMAND_EXIT_STATUS_H_
#define MC_FRAME_COMMAND_EXIT_STATUS_H_

#include <atomic>

namespace mc::frame {

// The process-wide exit status: 0 at start, set to 1 by a command that fails.
// Atomic because the spark-submit wait writes it from background tasks.
std::atomic<int>& ExitStatus();

}  // namespace mc::frame

#endif  // MC_FRAME_COMMAND_EXIT_STATUS_H_
