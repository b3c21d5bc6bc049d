// Locating the node files: the job's application (from Livy, unless it was
// given), that YARN says it has ended, its driver's container and node, and
// the aggregated-log files of its nodes in HDFS. Each step says what it asks
// before it asks.
#include "commands/spark_logs/logs_run.h"

#include <string>

#include "clients/livy/livy_client.h"
#include "clients/yarn/yarn.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/application.h"
#include "jobs/livy_judgement.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands::spark_logs {

// The whole failure takes the failure colour, so no part of it does on its
// own.
Error JudgeLogsRead(const clients::LivyOutcome& outcome,
                    const std::string& job_id) {
  jobs::LivyReadTexts texts;
  texts.answered = "Server call failed.";
  texts.error = "Server call failed: %v";
  texts.colour = false;
  return jobs::JudgeLivyRead(outcome, job_id, texts);
}

Result<std::string> LogsRun::getYarnAppID() {
  clients::Livy livy(client_, gateway_);
  ui_.Say("Retreiving YARN app id for job id '%s'... ",
          frame::EntityNameColor(arg_));
  auto reply = livy.GetBatch(arg_);
  if (Error e = JudgeLogsRead(reply, arg_)) return e;
  ui_.Ok();
  ui_.Say("App id: %s",
          frame::EntityNameColor(util::VisibleValue(reply.record.AppId)));
  return reply.record.AppId;
}

Result<bool> LogsRun::isAppCompleted(const std::string& app_id) {
  ui_.Say("Retreiving app state in YARN... ");
  auto yarn = clients::YARNApi({gateway_}, client_);
  auto state = yarn->State(app_id);
  if (!state) return state.error();
  ui_.Ok();
  ui_.Say("State: %s", util::VisibleValue(*state));
  return jobs::YarnAppEnded(*state);
}

Error LogsRun::getSparkDriverInfo(const std::string& app_id,
                                  std::string* container, std::string* node) {
  ui_.Say("Retreiving spark driver info... ");
  auto yarn = clients::YARNApi({gateway_}, client_);
  auto attempts = yarn->AppAttempts(app_id);
  if (!attempts) return attempts.error();
  // The last attempt ran the driver whose logs are wanted.
  for (const models::RMAppAttempt& attempt : *attempts) {
    *container = attempt.ContainerId;
    auto n = jobs::DriverNodeOf(attempt.LogsLink);
    if (!n) return n.error();
    *node = *n;
  }
  ui_.Ok();
  return Error();
}

Result<Discovery> LogsRun::discoverLogs() {
  Discovery d;
  if (by_app_id_) {
    d.app_id = arg_;
  } else {
    auto id = getYarnAppID();
    if (!id) return id.error();
    d.app_id = *id;
  }
  auto completed = isAppCompleted(d.app_id);
  if (!completed) return completed.error();
  if (!*completed) {
    return Error::Failed("App execution not completed, can't get logs now.");
  }
  if (Error e = getSparkDriverInfo(d.app_id, &d.container, &d.node)) return e;
  ui_.Say("Spark driver ContainerID: %s", util::VisibleValue(d.container));
  ui_.Say("Spark driver Node: %s", util::VisibleValue(d.node));
  ui_.Say("Locating spark driver logs in HDFS...");
  auto files = hdfs_.ReadDir(jobs::kAggregatedLogFolder + d.app_id);
  if (!files) {
    return Error::Failed(util::Format("Cannot find driver log from HDFS: %v",
                                      files.error().Text()));
  }
  d.files = std::move(*files);
  return d;
}

}  // namespace mc::commands::spark_logs
