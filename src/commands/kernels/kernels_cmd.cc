#include "commands/kernels/kernels_cmd.h"

#include "commands/common.h"
#include "commands/subcommands.h"
#include "util/format.h"

namespace mc::commands {

std::string KernelsCmd::description() const {
  return util::Format("Interact with kernels on %s cluster", kServiceName);
}

std::string KernelsCmd::briefUsage() const {
  return SubcommandBriefUsage(Name(), subcommands(), "\t\t");
}

std::vector<frame::Flag> KernelsCmd::flags() const { return CommonPair(); }

std::vector<frame::subcmd> KernelsCmd::subcommands() const {
  return KernelsSubcommands();
}

void KernelsCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                     const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
