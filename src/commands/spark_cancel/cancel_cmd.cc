/*
 * Cancels a Spark job by asking Livy to delete its batch. runCancel checks the options and finds
 * the endpoint, sends the deletion and judges the reply, returning early when the start or the
 * judgement fails. A success is kept in a Cancelled, from which sayCancelled makes the text and
 * cancelledRecord the JSON.
 */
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

struct Cancelled {
  std::string endpoint, job_id, message;
};

void sayCancelled(frame::UI& ui, const Cancelled& c) {
  ui.Say("Finished contacting endpoint '%s'",
         frame::EntityNameColor(c.endpoint));
  ui.Ok();
  // The message comes from the server's reply, so it goes through VisibleText before it reaches
  // the terminal.
  ui.Say("%s", util::VisibleText(c.message));
}

nlohmann::ordered_json cancelledRecord(const Cancelled& c) {
  // The ID stays the string that was typed: job 7 gives "id":"7", not a number.
  return {{"id", c.job_id}, {"message", c.message}};
}

Outcome runCancel(const CommandCall& call) {
  ClusterArgs options(call.command);
  ClusterStart start = StartClusterCommand(call, options, kJobIdStart);
  if (!start) return std::move(start.failure);
  // A reference into options, which must outlive it; the Cancelled below takes its own copy.
  const std::string& job_id = options.Args()[0];
  clients::Livy livy(call.client, start.endpoint);
  auto reply = livy.DeleteBatch(job_id);
  if (Error e = jobs::JudgeBatchCall(reply, job_id)) return e;
  return Answer(Cancelled{start.endpoint, job_id, reply.record.Msg},
                sayCancelled, cancelledRecord);
}

constexpr char kName[] = "spark-job-cancel";

}  // namespace

CommandDeclaration SparkJobCancelCommand() {
  return {.name = kName,
          .description =
              [] {
                return util::Format(
                    "Cancel a Spark Job submitted on the %s cluster",
                    kServiceName);
              },
          .brief_usage = [] { return JobIdBriefUsage(kName); },
          .flags = CommonPair,
          .shows_options = false,
          .run = runCancel};
}

}  // namespace mc::commands
