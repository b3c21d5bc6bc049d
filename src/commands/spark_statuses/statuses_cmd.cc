#include "commands/spark_statuses/statuses_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/args.h"
#include "commands/kit/common.h"
#include "frame/command/usage.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "jobs/livy_judgement.h"
#include "jobs/status_block.h"
#include "util/format.h"

namespace mc::commands {

std::string StatusesCmd::description() const {
  return util::Format(
      "Retrieve the status of the Spark job from the %s cluster", kServiceName);
}

std::string StatusesCmd::briefUsage() const {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] "
      "[--includeSubmissionLogs]",
      kNamespace, Name());
}

std::vector<frame::Flag> StatusesCmd::flags() const {
  return [] {
    std::vector<frame::Flag> f = CommonPair();
    f.push_back(
        {"includeSubmissionLogs",
         "Flag to indicate if the logs should be included in the status list",
         false});
    return f;
  }();
}

namespace {

// An optional whole number; the empty answer when none was given.
Error askOptionalNumber(frame::UI& ui, const std::string& question,
                        std::string* answer) {
  ValidationWrapper check{"%s is not a number"};
  frame::PromptOptions options;
  options.HideDefault = true;
  options.ValidateFunc = [check](const std::string& text) {
    return check.IsIntegerOrNoValue(text);
  };
  answer->clear();
  return ui.Prompt(question, &options)->Resolve(answer);
}

void sayHorizontalLine(frame::UI& ui) {
  ui.SayText(frame::HorizontalLine(frame::ColorsEnabled()));
}

}  // namespace

void StatusesCmd::Run(frame::UI& ui, frame::Client& client,
                      frame::PluginContext& context,
                      const std::vector<std::string>& args) {
  Result<std::string> gateway = GetKnoxEndpoint(context);
  if (ReportFailure(ui, gateway)) return;
  const std::string& endpoint = *gateway;
  ClusterArgs options(*this);
  bool include_logs = false;
  options.parser().Bool(&include_logs, "includeSubmissionLogs", false,
                        options.Description("includeSubmissionLogs"));
  options.ParseOrExit(args);
  if (ReportFailure(ui, options.CompleteCredentials(ui, context))) return;

  std::string from, size;
  for (auto [question, answer] :
       {std::pair{"Start index to fetch jobs [Optional: Press enter for no "
                  "value]",
                  &from},
        std::pair{"Number of jobs [Optional: Press enter for no value]",
                  &size}}) {
    // End of input or a closed console leaves the answer empty, as enter
    // would.
    if (askOptionalNumber(ui, question, answer)) answer->clear();
  }
  frame::Logger().Printf("DEBUG: INPUTS PROVIDED\n\n from %s\n size %s\n", from,
                         size);

  ui.Say("Contacting endpoint '%s'...", frame::EntityNameColor(endpoint));
  client.SetCredentials(options.credentials());
  clients::Livy livy(client, endpoint);
  auto reply = livy.ListBatches(from, size);
  if (Error e = jobs::JudgeListing(reply)) {
    ReportFailure(ui, e);
    return;
  }
  ui.Say("Finished contacting endpoint '%s'", frame::EntityNameColor(endpoint));
  ui.Ok();

  const models::Batches& list = reply.record;
  sayHorizontalLine(ui);
  ui.Say("Start index of jobs '%s'",
         frame::EntityNameColor(std::to_string(list.From)));
  ui.Say("Total jobs active '%s'",
         frame::EntityNameColor(std::to_string(list.Total)));
  if (list.Sessions.empty()) {
    sayHorizontalLine(ui);
    ui.Say("No jobs were found with the range you selected, so there is "
           "nothing to display");
    return;
  }
  ui.Say("Displaying '%s' jobs:",
         frame::EntityNameColor(std::to_string(list.Total)));
  for (const models::Batch& batch : list.Sessions) {
    sayHorizontalLine(ui);
    ui.Say("ID '%s'", frame::EntityNameColor(std::to_string(batch.Id)));
    jobs::SayBatchDetails(ui, batch, include_logs);
  }
}

}  // namespace mc::commands
