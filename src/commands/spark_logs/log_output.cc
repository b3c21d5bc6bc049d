#include "commands/spark_logs/log_output.h"

#include "frame/platform/temp_file.h"
#include "util/format.h"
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

}  // namespace mc::commands
