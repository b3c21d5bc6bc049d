#ifndef MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_
#define MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_

#include <string>
#include <vector>

#include "frame/command/basic_command.h"
#include "models/livy.h"

namespace mc::frame {
class UI;
}

namespace mc::commands {

class StatusCmd : public frame::BasicCommand {
 public:
  std::string Name() const override { return "spark-job-status"; }
  std::string description() const override;
  std::string briefUsage() const override;
  std::vector<frame::Flag> flags() const override;
  void Run(frame::UI& ui, frame::Client& client, frame::PluginContext& context,
           const std::vector<std::string>& args) override;

 protected:
  bool showsOptions() const override { return false; }
};

// The "App ID", "State", "App Info" and (with_log) "Log lines" lines of a
// batch, as spark-job-status and spark-job-statuses show them, with the
// control characters of the server's values made visible.
void SayBatchDetails(frame::UI& ui, const models::Batch& batch, bool with_log);

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_STATUS_STATUS_CMD_H_
