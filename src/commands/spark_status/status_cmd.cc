/*
 * Fetches one batch from Livy and shows it as text for a person or as a record for a program. The
 * declaration at the end hands runStatus to the command kit. runStatus prepares the call, asks
 * Livy, lets the reply be judged, and returns a Status with the two functions that render it.
 */
#include "commands/spark_status/status_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/batch_record.h"
#include "jobs/livy_judgement.h"
#include "jobs/names.h"
#include "jobs/status_block.h"
#include "util/format.h"

namespace mc::commands {

namespace {

struct Status {
  std::string endpoint;
  models::Batch batch;
};

void sayStatus(frame::UI& ui, const Status& s) {
  ui.Say("Finished contacting endpoint '%s'",
         frame::EntityNameColor(s.endpoint));
  ui.Ok();
  jobs::SayBatchDetails(ui, s.batch, true);
}

nlohmann::ordered_json statusRecord(const Status& s) {
  return jobs::BatchRecord(s.batch);
}

Outcome runStatus(const CommandCall& call) {
  ClusterArgs options(call.command);
  ClusterStart start = StartClusterCommand(call, options, kJobIdStart);
  // The failed start carries its own failure, and Livy has not been asked yet.
  if (!start) return std::move(start.failure);
  // Relies on the start above having refused a call without a job ID.
  const std::string& job_id = options.Args()[0];
  clients::Livy livy(call.client, start.endpoint);
  auto reply = livy.GetBatch(job_id);
  // Judged before the record is used, so a failed reply never reaches sayStatus.
  if (Error e = jobs::JudgeBatchCall(reply, job_id)) return e;
  return Answer(Status{start.endpoint, std::move(reply.record)}, sayStatus,
                statusRecord);
}

}  // namespace

CommandDeclaration SparkJobStatusCommand() {
  return {
      .name = jobs::kStatusCommandName,
      .description =
          [] {
            return util::Format(
                "Retrieve the status of the Spark job "
                "from the %s cluster",
                kServiceName);
          },
      .brief_usage = [] { return JobIdBriefUsage(jobs::kStatusCommandName); },
      .flags = CommonPair,
      .shows_options = false,
      .run = runStatus};
}

}  // namespace mc::commands
