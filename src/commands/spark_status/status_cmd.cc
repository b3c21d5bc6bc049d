#include "commands/spark_status/status_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/args.h"
#include "commands/kit/common.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/livy_judgement.h"
#include "jobs/status_block.h"
#include "util/format.h"
#include "util/strings.h"

namespace mc::commands {

std::string StatusCmd::description() const {
  return util::Format(
      "Retrieve the status of the Spark job from the %s cluster", kServiceName);
}

std::string StatusCmd::briefUsage() const { return JobIdBriefUsage(Name()); }

std::vector<frame::Flag> StatusCmd::flags() const { return CommonPair(); }

void StatusCmd::Run(frame::UI& ui, frame::Client& client,
                    frame::PluginContext& context,
                    const std::vector<std::string>& args) {
  RunJobIdCommand(*this, ui, client, context, args, [&ui](const JobIdCall& c) {
    auto reply = c.livy.GetBatch(c.job_id);
    if (Error e = jobs::JudgeBatchCall(reply, c.job_id)) {
      return e;
    }
    ui.Say("Finished contacting endpoint '%s'",
           frame::EntityNameColor(c.endpoint));
    ui.Ok();
    jobs::SayBatchDetails(ui, reply.record, true);
    return Error();
  });
}

}  // namespace mc::commands
