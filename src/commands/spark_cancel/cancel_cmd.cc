#include "commands/spark_cancel/cancel_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/args/args.h"
#include "commands/common.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

std::string CancelCmd::description() const {
  return util::Format("Cancel a Spark Job submitted on the %s cluster",
                      kServiceName);
}

std::string CancelCmd::briefUsage() const { return JobIdBriefUsage(Name()); }

std::vector<frame::Flag> CancelCmd::flags() const { return CommonPair(); }

void CancelCmd::Run(frame::UI& ui, frame::Client& client,
                    frame::PluginContext& context,
                    const std::vector<std::string>& args) {
  std::string endpoint;
  std::string job_id;
  auto livy = StartJobIdCommand(*this, ui, client, context, args, &endpoint,
                                &job_id);
  if (!livy) return;
  auto reply = livy->DeleteBatch(job_id);
  if (Error e = clients::JudgeBatchCall(reply, job_id)) {
    ReportFailure(ui, e);
    return;
  }
  ui.Say("Finished contacting endpoint '%s'", frame::EntityNameColor(endpoint));
  ui.Ok();
  ui.Say("%s", util::VisibleText(reply.record.Msg));
}

}  // namespace mc::commands
