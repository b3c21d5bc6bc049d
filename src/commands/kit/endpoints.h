#ifndef MC_COMMANDS_KIT_ENDPOINTS_H_
#define MC_COMMANDS_KIT_ENDPOINTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "util/url.h"

namespace mc::frame {
class PluginContext;
}  // namespace mc::frame

// Where the cluster is: the keys the settings commands store it under, and
// the base URLs every cluster command resolves from them first.
namespace mc::commands {

// Store keys.
inline constexpr char kEndpointKey[] = "endpoint";
inline constexpr char kAmbariPortKey[] = "ambariPort";
inline constexpr char kKnoxPortKey[] = "knoxPort";
inline constexpr char kUsernameKey[] = "username";

inline constexpr int64_t kDefaultAmbariPort = 9443;
inline constexpr int64_t kDefaultKnoxPort = 8443;

// The stored endpoint with the stored Knox (Ambari) port appended to its
// host; or why there is none (no endpoint, an invalid one, no port).
Result<std::string> GetKnoxEndpoint(frame::PluginContext& context);
Result<std::string> GetAmbariEndpoint(frame::PluginContext& context);

// True when text parses as a URL with the scheme https (any letter case)
// and a non-empty host.
bool IsValidEndpoint(std::string_view text);
// Only the scheme (lower case) and the host up to its first ":".
Result<util::URL> NormalizeURL(std::string_view text);
// The URL with its host's port replaced by port (or added).
Result<util::URL> SetUrlPort(std::string_view text, int64_t port);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_ENDPOINTS_H_
