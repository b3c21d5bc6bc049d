#ifndef MC_COMMANDS_VERSIONS_VERSIONS_CMD_H_
#define MC_COMMANDS_VERSIONS_VERSIONS_CMD_H_

#include <string>
#include <vector>

#include "frame/command/basic_command.h"

namespace mc::commands {

class VersionsCmd : public frame::BasicCommand {
 public:
  std::string Name() const override { return "versions"; }
  std::string description() const override;
  std::string briefUsage() const override;
  std::vector<frame::Flag> flags() const override;
  void Run(frame::UI& ui, frame::Client& client, frame::PluginContext& context,
           const std::vector<std::string>& args) override;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_VERSIONS_VERSIONS_CMD_H_
