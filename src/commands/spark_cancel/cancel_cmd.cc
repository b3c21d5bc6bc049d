#include "commands/spark_cancel/cancel_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

std::string CancelCmd::description() const {
  return util::Format("Cancel a Spark Job submitted on the %s cluster",
                      kServiceName);
}

std::string CancelCmd::briefUsage() const { return JobIdBriefUsage(Name()); }

std::vector<frame::Flag> CancelCmd::flags() const { return CommonPair(); }

void CancelCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                    const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
