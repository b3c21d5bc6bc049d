#ifndef MC_FRAME_PLATFORM_STREAM_OUTPUT_H_
#define MC_FRAME_PLATFORM_STREAM_OUTPUT_H_

#include <string_view>

#include "base/error.h"

namespace mc::frame {

// Writes bytes to standard output for a command whose output is a stream
// that its reader may stop reading (`| head`). Once the reader has gone,
// the process ends at once and quietly, as cat does: on POSIX by SIGPIPE
// (141 in a shell), even when its parent left SIGPIPE ignored; on Windows,
// which has no such signal, with exit status 1. Any other failure is
// returned with its text.
Error WriteStreamOutput(std::string_view data);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_STREAM_OUTPUT_H_
