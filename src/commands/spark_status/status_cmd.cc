#include "commands/spark_status/status_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

std::string StatusCmd::description() const {
  return util::Format(
      "Retrieve the status of the Spark job from the %s cluster", kServiceName);
}

std::string StatusCmd::briefUsage() const { return JobIdBriefUsage(Name()); }

std::vector<frame::Flag> StatusCmd::flags() const { return CommonPair(); }

void StatusCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                    const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
