#include "commands/spark_cancel/cancel_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/livy_judgement.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

Outcome runCancel(const CommandCall& call) {
  ClusterArgs options(call.command);
  ClusterStart start = StartClusterCommand(call, options, kJobIdStart);
  if (!start) return std::move(start.failure);
  const std::string& job_id = options.Args()[0];
  clients::Livy livy(call.client, start.endpoint, options.credentials());
  auto reply = livy.DeleteBatch(job_id);
  if (Error e = jobs::JudgeBatchCall(reply, job_id)) return e;
  Outcome done;
  done.record = {{"id", job_id}, {"message", reply.record.Msg}};
  done.show = [endpoint = start.endpoint,
               message = reply.record.Msg](frame::UI& ui) {
    ui.Say("Finished contacting endpoint '%s'",
           frame::EntityNameColor(endpoint));
    ui.Ok();
    ui.Say("%s", util::VisibleText(message));
  };
  return done;
}

constexpr char kName[] = "spark-job-cancel";

}  // namespace

CommandSpec SparkJobCancelCommand() {
  return {
      .name = kName,
      .texts =
          [] {
            return CommandTexts{
                util::Format("Cancel a Spark Job submitted on the %s cluster",
                             kServiceName),
                JobIdBriefUsage(kName), CommonPair()};
          },
      .shows_options = false,
      .run = runCancel};
}

}  // namespace mc::commands
