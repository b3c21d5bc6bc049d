#include "commands/spark_statuses/statuses_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

std::string StatusesCmd::description() const {
  return util::Format(
      "Retrieve the status of the Spark job from the %s cluster", kServiceName);
}

std::string StatusesCmd::briefUsage() const {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] "
      "[--includeSubmissionLogs]",
      kNamespace, Name());
}

std::vector<frame::Flag> StatusesCmd::flags() const {
  return [] {
    std::vector<frame::Flag> f = CommonPair();
    f.push_back(
        {"includeSubmissionLogs",
         "Flag to indicate if the logs should be included in the status list",
         false});
    return f;
  }();
}

void StatusesCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                      const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
