#include "commands/file_system/file_system_cmd.h"

#include "commands/common.h"
#include "commands/subcommands.h"
#include "util/format.h"

namespace mc::commands {

std::string FileSystemCmd::description() const {
  return util::Format("Interact with HDFS on %s cluster", kServiceName);
}

std::string FileSystemCmd::briefUsage() const {
  return SubcommandBriefUsage(Name(), subcommands(), "\t");
}

std::vector<frame::Flag> FileSystemCmd::flags() const { return CommonPair(); }

std::vector<frame::subcmd> FileSystemCmd::subcommands() const {
  return FileSystemSubcommands();
}

void FileSystemCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                        const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
