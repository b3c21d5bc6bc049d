/*
 * Follows a job to its log files through three services: Livy gives the application ID, YARN says
 * whether the application has ended and where its driver ran, and HDFS lists the files. Each step
 * needs the ID found or given at the start, and the first failure ends the search. A step
 * announces itself before its request and reports Ok only once the answer has been judged good.
 */
#include "jobs/log_discovery.h"

#include <string>
#include <utility>

#include "clients/livy/livy_client.h"
#include "clients/yarn/yarn.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/application.h"
#include "jobs/livy_judgement.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::jobs {
namespace {

// Only the text shown on screen goes through VisibleValue; the ID returned is Livy's own, since
// the YARN requests and the HDFS path are built from it.
Result<std::string> yarnAppId(frame::UI& ui, const frame::Client& client,
                              const std::string& gateway,
                              const std::string& arg) {
  clients::Livy livy(client, gateway);
  ui.Say("Retreiving YARN app id for job id '%s'... ",
         frame::EntityNameColor(arg));
  auto reply = livy.GetBatch(arg);
  if (Error e = JudgeLogsRead(reply, arg)) return e;
  ui.Ok();
  ui.Say("App id: %s",
         frame::EntityNameColor(util::VisibleValue(reply.record.AppId)));
  return reply.record.AppId;
}

// An error means that YARN could not tell the state; false means that it did and the application
// has not ended. The caller has to check both.
Result<bool> appCompleted(frame::UI& ui, const frame::Client& client,
                          const std::string& gateway,
                          const std::string& app_id) {
  ui.Say("Retreiving app state in YARN... ");
  auto yarn = clients::YARNApi({gateway}, client);
  auto state = yarn->State(app_id);
  if (!state) return state.error();
  ui.Ok();
  ui.Say("State: %s", util::VisibleValue(*state));
  return YarnAppEnded(*state);
}

// Each attempt overwrites the results, so with containers c1 and c2 the caller gets c2. An empty
// list leaves both strings as they were and still succeeds. A log link that DriverNodeOf rejects
// fails the step, even on an earlier attempt.
Error driverInfo(frame::UI& ui, const frame::Client& client,
                 const std::string& gateway, const std::string& app_id,
                 std::string* container, std::string* node) {
  ui.Say("Retreiving spark driver info... ");
  auto yarn = clients::YARNApi({gateway}, client);
  auto attempts = yarn->AppAttempts(app_id);
  if (!attempts) return attempts.error();
  // The last attempt ran the driver whose logs are wanted.
  for (const models::RMAppAttempt& attempt : *attempts) {
    *container = attempt.ContainerId;
    auto n = DriverNodeOf(attempt.LogsLink);
    if (!n) return n.error();
    *node = *n;
  }
  ui.Ok();
  return Error();
}

}  // namespace

// The whole failure takes the failure colour, so no part of it does on its
// own.
Error JudgeLogsRead(const clients::LivyOutcome& outcome,
                    const std::string& job_id) {
  LivyReadTexts texts;
  // A 502 with an HTML page as its body thus reads just "Server call failed.", while a refused
  // connection, having no status, shows its reason after the colon.
  texts.answered = "Server call failed.";
  texts.error = "Server call failed: %v";
  texts.colour = false;
  return JudgeLivyRead(outcome, job_id, texts);
}

Result<LogDiscovery> DiscoverLogs(frame::UI& ui, const frame::Client& client,
                                  const clients::HDFS& hdfs,
                                  const std::string& gateway,
                                  const std::string& arg, bool by_app_id) {
  LogDiscovery d;
  if (by_app_id) {
    d.app_id = arg;
  } else {
    auto id = yarnAppId(ui, client, gateway, arg);
    if (!id) return id.error();
    d.app_id = *id;
  }
  auto completed = appCompleted(ui, client, gateway, d.app_id);
  if (!completed) return completed.error();
  if (!*completed) {
    return Error::Failed("App execution not completed, can't get logs now.");
  }
  if (Error e = driverInfo(ui, client, gateway, d.app_id, &d.container,
                           &d.node)) {
    return e;
  }
  ui.Say("Spark driver ContainerID: %s", util::VisibleValue(d.container));
  ui.Say("Spark driver Node: %s", util::VisibleValue(d.node));
  ui.Say("Locating spark driver logs in HDFS...");
  // No separator is added between the two, so the folder constant has to end with one.
  auto files = hdfs.ReadDir(kAggregatedLogFolder + d.app_id);
  if (!files) {
    // Only this failure gets a lead of its own; those of Livy and YARN are returned as they came.
    return Error::Failed(util::Format("Cannot find driver log from HDFS: %v",
                                      files.error().Text()));
  }
  d.files = std::move(*files);
  return d;
}

}  // namespace mc::jobs
