#include "commands/registry.h"

#include "commands/endpoint/endpoint_cmd.h"
#include "commands/file_system/file_system_cmd.h"
#include "commands/kernels/kernels_cmd.h"
#include "commands/spark_cancel/cancel_cmd.h"
#include "commands/spark_logs/logs_cmd.h"
#include "commands/spark_status/status_cmd.h"
#include "commands/spark_statuses/statuses_cmd.h"
#include "commands/spark_submit/submit_cmd.h"
#include "commands/spark_wait/wait_cmd.h"
#include "commands/username/username_cmd.h"
#include "commands/versions/versions_cmd.h"

namespace mc::commands {
namespace {

frame::Registry build() {
  frame::Registry r;
  auto add = [&r](std::unique_ptr<frame::BasicCommand> cmd) {
    std::string name = cmd->Name();
    r.emplace(std::move(name), std::move(cmd));
  };
  add(std::make_unique<EndpointCmd>());
  add(std::make_unique<FileSystemCmd>());
  add(std::make_unique<KernelsCmd>());
  add(std::make_unique<CancelCmd>());
  add(std::make_unique<LogsCmd>());
  add(std::make_unique<StatusCmd>());
  add(std::make_unique<StatusesCmd>());
  add(std::make_unique<SubmitCmd>());
  add(std::make_unique<JobWaitCmd>());
  add(std::make_unique<UsernameCmd>());
  add(std::make_unique<VersionsCmd>());
  return r;
}

}  // namespace

const frame::Registry& Commands() {
  static const frame::Registry registry = build();
  return registry;
}

}  // namespace mc::commands
