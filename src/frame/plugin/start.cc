#include "frame/plugin/start.h"

namespace mc::frame {

int Start(int, char**) { return 0; }

}  // namespace mc::frame
