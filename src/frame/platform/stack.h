#ifndef MC_FRAME_PLATFORM_STACK_H_
#define MC_FRAME_PLATFORM_STACK_H_

#include <string>

namespace mc::frame {

// The calling thread's stack, one frame a line, for the trace of an
// unexpected failure.
std::string StackDump();

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_STACK_H_
