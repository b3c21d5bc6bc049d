#ifndef MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_
#define MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_

#include <string>
#include <vector>

#include "frame/command/basic_command.h"
#include "jobs/names.h"

namespace mc::commands {

class StatusCmd : public frame::BasicCommand {
 public:
  std::string Name() const override { return jobs::kStatusCommandName; }
  std::string description() const override;
  std::string briefUsage() const override;
  std::vector<frame::Flag> flags() const override;
  void Run(frame::UI& ui, frame::Client& client, frame::PluginContext& context,
           const std::vector<std::string>& args) override;

 protected:
  bool showsOptions() const override { return false; }
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_
