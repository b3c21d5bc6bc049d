#include "commands/spark_logs/log_output.h"

#include "frame/platform/temp_file.h"
#include "util/format.h"
#include "util/url.h"
#include "util/visible.h"

namespace mc::commands {

std::string SubmissionLogPath(const std::string& dir, const std::string& arg) {
  return util::Format("%s/jobid_%s_%s.log", dir, arg, "submission");
}

std::string ContainerLogPath(const std::string& dir, bool by_app_id,
                             const std::string& arg,
                             std::string_view container_id, bool driver,
                             std::string_view log_name) {
  // A control character in a file name would reach the terminal of
  // whoever lists the folder.
  auto part = [](std::string_view text) {
    return util::ReplaceControls(frame::ReplacePathSeparators(text), '_');
  };
  return util::Format("%s/%s_%s_%s_%s_%s.log", dir,
                      by_app_id ? "appid" : "jobid", arg, part(container_id),
                      driver ? "driver" : "executor", part(log_name));
}

Result<std::string> DriverNodeOf(const std::string& logs_link) {
  auto url = util::Parse(logs_link);
  if (!url) {
    return Error::Failed(util::Format("Error parsing spark driver logs link: %v",
                                      url.error().Text()));
  }
  // A host without a port names no node: the same rule as splitting a
  // "host:port" authority, which fails without the colon.
  const std::string& host = url->Host;
  size_t from = 0;
  if (!host.empty() && host[0] == '[') from = host.find(']');
  if (from == std::string::npos || host.find(':', from) == std::string::npos) {
    return std::string();
  }
  return url->Hostname();
}

}  // namespace mc::commands
