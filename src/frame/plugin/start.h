#ifndef MC_FRAME_PLUGIN_START_H_
#define MC_FRAME_PLUGIN_START_H_

namespace mc::frame {

// The process entry: answers the host's metadata handshake or runs one
// command. Returns the process exit status.
int Start(int argc, char** argv);

}  // namespace mc::frame

#endif  // MC_FRAME_PLUGIN_START_H_
