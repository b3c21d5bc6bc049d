/*
 * Tells TLS clients to use the root files OpenSSL reads.
 */
#include "frame/platform/system_roots.h"

namespace mc::frame {

const bool kSystemRootStore = false;

}  // namespace mc::frame
