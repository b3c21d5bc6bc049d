#include "commands/spark_logs/logs_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

std::string LogsCmd::description() const { return "Get spark job logs"; }

std::string LogsCmd::briefUsage() const {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] [--outputDir "
      "<folder>] [--driver] [--executor] JOB-ID\n   qln %[1]s %[2]s [--user "
      "<user>] [--password <password>] [--outputDir <folder>] (--driver | "
      "--executor) --applicationID APPLICATION-ID\n   JOB-ID is the identifier "
      "for the job. This value is returned from %[3]s, %[4]s or %[5]s\n   "
      "APPLICATION-ID is the YARN application ID for the job. This value is "
      "returned from %[3]s, %[4]s or %[5]s",
      kNamespace, Name(), "spark-submit", "spark-job-status",
      "spark-job-statuses");
}

std::vector<frame::Flag> LogsCmd::flags() const {
  return [] {
    std::vector<frame::Flag> f = CommonPair();
    f.push_back(
        {"driver",
         "Flag to indicate if the Spark driver logs should be included. If "
         "APPLICATION-ID provided, this flag or executor is required",
         false});
    f.push_back(
        {"executor",
         "Flag to indicate if the Spark executor logs should be included. If "
         "APPLICATION-ID provided, this flag or driver is required",
         false});
    f.push_back({"outputDir", "Write output into this directory", true});
    f.push_back(
        {"applicationID",
         "Flag to indicate that an APPLICATION-ID will be supplied rather than "
         "a JOB-ID. If flag is not set, JOB-ID is expected.",
         false});
    return f;
  }();
}

void LogsCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                  const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
