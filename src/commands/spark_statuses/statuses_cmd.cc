/*
 * Asks for an optional start index and job count, fetches that range of Spark batches through Livy
 * and answers with it as text or as a record. The flow is in runStatuses: the cluster start yields
 * the endpoint, two prompts fill the range, the reply is judged, and a good one is moved into a
 * Listing. Answer gets that Listing with two renderers, sayListing and listingRecord, so both
 * views come from the same fetched page. SparkJobStatusesCommand ties runStatuses to the name,
 * usage text and flags.
 */
#include "commands/spark_statuses/statuses_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/kit/validation.h"
#include "frame/command/usage.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "jobs/batch_record.h"
#include "jobs/livy_judgement.h"
#include "jobs/status_block.h"
#include "util/format.h"

namespace mc::commands {

namespace {

// An optional whole number; the empty answer when none was given.
Error askOptionalNumber(frame::UI& ui, const std::string& question,
                        std::string* answer) {
  ValidationWrapper check{"%s is not a number"};
  frame::PromptOptions options;
  options.HideDefault = true;
  // No value passes the check, so enter skips the question. Other text that is no integer is
  // reported with the pattern above and a further line is read: "abc" and then "5" resolves to
  // "5".
  options.ValidateFunc = [check](const std::string& text) {
    return check.IsIntegerOrNoValue(text);
  };
  answer->clear();
  return ui.Prompt(question, &options)->Resolve(answer);
}

void sayHorizontalLine(frame::UI& ui) {
  ui.SayText(frame::HorizontalLine(frame::ColorsEnabled()));
}

// What both renderers work from. include_logs matters to the text only; listingRecord does not
// look at it.
struct Listing {
  std::string endpoint;
  models::Batches page;
  bool include_logs;
};

// The listing's text: the page, then each job's block.
void sayListing(frame::UI& ui, const Listing& listing) {
  ui.Say("Finished contacting endpoint '%s'",
         frame::EntityNameColor(listing.endpoint));
  ui.Ok();
  const models::Batches& list = listing.page;
  sayHorizontalLine(ui);
  ui.Say("Start index of jobs '%s'",
         frame::EntityNameColor(std::to_string(list.From)));
  ui.Say("Total jobs active '%s'",
         frame::EntityNameColor(std::to_string(list.Total)));
  // Decided by the jobs on this page, not by Total, which counts more than the chosen range and
  // may be above zero here.
  if (list.Sessions.empty()) {
    sayHorizontalLine(ui);
    ui.Say(
        "No jobs were found with the range you selected, so there is "
        "nothing to display");
    return;
  }
  ui.Say("Displaying '%s' jobs:",
         frame::EntityNameColor(std::to_string(list.Total)));
  for (const models::Batch& batch : list.Sessions) {
    sayHorizontalLine(ui);
    ui.Say("ID '%s'", frame::EntityNameColor(std::to_string(batch.Id)));
    jobs::SayBatchDetails(ui, batch, listing.include_logs);
  }
}

nlohmann::ordered_json listingRecord(const Listing& listing) {
  const models::Batches& list = listing.page;
  // Made an array explicitly: a default-constructed value is null, and an empty page would then
  // give null for sessions instead of [].
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const models::Batch& batch : list.Sessions) {
    listed.push_back(jobs::BatchRecord(batch));
  }
  return {{"from", list.From},
          {"total", list.Total},
          {"sessions", std::move(listed)}};
}

// Positional arguments are not looked at.
constexpr StartRule kStatusesStart{StartRule::Gateway::kKnox,
                                   StartRule::Positional::kAny, "", false};

Outcome runStatuses(const CommandCall& call) {
  frame::UI& ui = call.ui;
  bool include_logs = false;
  // The parser is handed the address of include_logs, so that variable is declared first and
  // outlives options.
  ClusterArgs options(call.command, [&](ClusterArgs& opts) {
    opts.parser().Bool(&include_logs, "includeSubmissionLogs", false,
                       opts.Description("includeSubmissionLogs"));
  });
  ClusterStart start = StartClusterCommand(call, options, kStatusesStart);
  if (!start) return std::move(start.failure);
  const std::string& endpoint = start.endpoint;

  std::string from, size;
  // Each pair holds a pointer, so the copied binding still writes to from or size. The start index
  // is asked first, then the count.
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
  clients::Livy livy(call.client, endpoint);
  auto reply = livy.ListBatches(from, size);
  // Has to come before reply.record is moved out: a refused listing ends here, and "Finished
  // contacting" is then never said.
  if (Error e = jobs::JudgeListing(reply)) return e;
  return Answer(Listing{endpoint, std::move(reply.record), include_logs},
                sayListing, listingRecord);
}

constexpr char kName[] = "spark-job-statuses";

}  // namespace

CommandDeclaration SparkJobStatusesCommand() {
  return {.name = kName,
          .description =
              [] {
                return util::Format(
                    "Retrieve the status of the Spark job "
                    "from the %s cluster",
                    kServiceName);
              },
          .brief_usage =
              [] {
                return util::Format(
                    "qln %s %s [--user <user>] [--password <password>] "
                    "[--includeSubmissionLogs]",
                    kNamespace, kName);
              },
          .flags =
              [] {
                std::vector<frame::Flag> flags = CommonPair();
                // The name is spelled again where runStatuses registers the flag with the parser;
                // the two have to stay the same.
                flags.push_back({"includeSubmissionLogs",
                                 "Flag to indicate if the logs should be "
                                 "included in the status list",
                                 false});
                return flags;
              },
          .run = runStatuses};
}

}  // namespace mc::commands
