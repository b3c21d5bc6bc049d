#ifndef MC_CLIENTS_UUID_H_
#define MC_CLIENTS_UUID_H_

#include <string>

#include "base/result.h"
#include "frame/platform/random.h"

namespace mc::clients {

// A random version-4 UUID of the RFC 4122 variant, in its 8-4-4-4-12 text
// form, from the system's secure source. Names the staging folder of a
// submission and the messages of the kernel channel.
Result<std::string> NewUUIDV4();
// The same from a given source (tests).
Result<std::string> NewUUIDV4(frame::RandomSource& source);

}  // namespace mc::clients

#endif  // MC_CLIENTS_UUID_H_
