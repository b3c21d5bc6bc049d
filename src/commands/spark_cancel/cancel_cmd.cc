#include "commands/spark_cancel/cancel_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/args.h"
#include "commands/kit/common.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/livy_judgement.h"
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
  RunJobIdCommand(*this, ui, client, context, args, [&ui](const JobIdCall& c) {
    auto reply = c.livy.DeleteBatch(c.job_id);
    if (Error e = jobs::JudgeBatchCall(reply, c.job_id)) {
      return e;
    }
    ui.Say("Finished contacting endpoint '%s'",
           frame::EntityNameColor(c.endpoint));
    ui.Ok();
    ui.Say("%s", util::VisibleText(reply.record.Msg));
    return Error();
  });
}

}  // namespace mc::commands
