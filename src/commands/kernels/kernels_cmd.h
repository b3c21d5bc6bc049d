#ifndef MC_COMMANDS_KERNELS_KERNELS_CMD_H_
#define MC_COMMANDS_KERNELS_KERNELS_CMD_H_

#include <string>
#include <vector>

#include "frame/command/basic_command.h"
#include "frame/command/usage.h"

namespace mc::commands {

class KernelsCmd : public frame::BasicCommand {
 public:
  std::string Name() const override { return "kernels"; }
  std::string description() const override;
  std::string briefUsage() const override;
  std::vector<frame::Flag> flags() const override;
  std::vector<frame::subcmd> subcommands() const;
  void Run(frame::UI& ui, frame::Client& client, frame::PluginContext& context,
           const std::vector<std::string>& args) override;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KERNELS_KERNELS_CMD_H_
