#ifndef MC_FRAME_PLUGIN_START_H_
#define MC_FRAME_PLUGIN_START_H_

#include <string>
#include <vector>

#include "frame/platform/environment.h"
#include "frame/plugin/plugin.h"

namespace mc::frame {

// The dispatcher: answers the metadata handshake, or makes the run's
// context and translation and runs one command. Returns the exit status.
int Run(Plugin& plugin, const std::vector<std::string>& args,
        const Environment& env);

// The process entry: fixes the colouriser and dispatches the arguments
// without the program path.
int Start(Plugin& plugin, int argc, char** argv);

}  // namespace mc::frame

#endif  // MC_FRAME_PLUGIN_START_H_
