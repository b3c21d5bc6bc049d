#ifndef MC_JOBS_DRIVER_LOG_H_
#define MC_JOBS_DRIVER_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mc::frame {
class Client;
}

namespace mc::jobs {

// Where the driver's logs are (the REST client says who reads them).
struct DriverLogSource {
  std::string gateway;
  std::string app_id;
};

// The last `lines` lines of the Spark driver's stderr, read from the
// application's aggregated logs the way spark-logs finds them: the last
// attempt's container and node from YARN, that node's file in
// "/app-logs/livy/logs/<application ID>" from WebHDFS. Prints nothing;
// leaves no file behind. Lines come back ready for a terminal (see
// TerminalSafeLine).
Result<std::vector<std::string>> DriverStderrTail(const frame::Client& client,
                                                  const DriverLogSource& source,
                                                  size_t lines);

// The last `lines` lines of the file, read in pieces so that a huge log
// costs little memory: each line is cut after kMaxLineBytes bytes, and a
// line break at the very end does not start another line.
Result<std::vector<std::string>> TailOfFile(const std::string& path,
                                            size_t lines);
inline constexpr size_t kMaxLineBytes = 4096;

// A line of a server's file made safe to print: control characters other
// than the tab are shown as escapes ("\x1b"), a trailing carriage return
// is dropped.
std::string TerminalSafeLine(std::string_view line);

}  // namespace mc::jobs

#endif  // MC_JOBS_DRIVER_LOG_H_
