#ifndef MC_SANDBOX_WIRE_H_
#define MC_SANDBOX_WIRE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sandbox/https_server.h"

// Small pieces shared by the sandbox's services.
namespace mc::sandbox {

// n random bytes from the system's secure source, as lower-case hex.
std::string RandomHex(size_t n);
// A random version-4 UUID in text form.
std::string RandomUUID();
// Milliseconds since 1970 (UTC).
int64_t NowMillis();
// An ISO 8601 UTC time with microseconds, as Jupyter writes it.
std::string JupyterTime(int64_t millis);
// A Hadoop RemoteException answer; WebHDFS and YARN order the members
// differently, so the caller passes the body text it built.
HttpResponse RemoteException(int status, std::string_view exception,
                             std::string_view java_class,
                             std::string_view message, bool yarn_order = false);
// Compares two texts in time independent of where they differ.
bool SecretEquals(std::string_view a, std::string_view b);
// JSON text as Python's json.dumps writes it (", " and ": " separators),
// the way Jupyter servers answer.
std::string PythonJSON(const nlohmann::ordered_json& value);

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_WIRE_H_
