// The options of spark-logs and its run: the submission log, the driver's
// logs, the executors' logs, each from the node files located and fetched
// by the run's other parts.
#include "commands/spark_logs/logs_cmd.h"

#include <algorithm>
#include <string>
#include <vector>

#include "clients/livy/livy_client.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/spark_logs/in_turn.h"
#include "commands/spark_logs/logs_run.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "tfile/tfile.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace spark_logs {

namespace {

// The logs of the given container (or of every other one) in file order.
std::vector<const tfile::LogValue*> logsOf(const tfile::TFileContents& contents,
                                           const std::string& container,
                                           bool of_container) {
  // The pointers lead into contents, which must outlive the returned list.
  std::vector<const tfile::LogValue*> logs;
  for (const tfile::TFileBlock& block : contents.Blocks) {
    for (const tfile::LogValue& log : block.Logs) {
      // One comparison serves both uses: with of_container true it keeps the logs whose key equals
      // the container, with false those whose key differs.
      if ((log.Key == container) == of_container) logs.push_back(&log);
    }
  }
  return logs;
}

// Whether the contents hold a record of the container: a container that
// wrote no log file is there all the same.
bool holds(const tfile::TFileContents& contents, const std::string& container) {
  for (const tfile::TFileBlock& block : contents.Blocks) {
    for (const std::string& key : block.Containers) {
      if (key == container) return true;
    }
  }
  return false;
}

// Whether the contents hold a record of any container but the given one.
bool holdsOther(const tfile::TFileContents& contents,
                const std::string& container) {
  for (const tfile::TFileBlock& block : contents.Blocks) {
    for (const std::string& key : block.Containers) {
      if (key != container) return true;
    }
  }
  return false;
}

}  // namespace

// Livy keeps the submission log under the job ID, so an application ID is refused here before any
// request is made.
Error LogsRun::defaultLog() {
  if (by_app_id_) {
    return Error::Failed(
        "--applicationID flag is set, which makes either driver or executor "
        "flags mandatory. Please specify --driver and/or --executor flags to "
        "proceed.");
  }
  clients::Livy livy(client_, gateway_);
  ui_.Say("Retreiving logs for job id '%s'... ", frame::EntityNameColor(arg_));
  auto reply = livy.GetBatchLog(arg_);
  if (Error e = JudgeLogsRead(reply, arg_)) return e;
  ui_.Ok();
  std::string text;
  // Newlines go between entries only: "a", "b" become "a\nb" without a final newline, and an empty
  // list saves an empty file.
  for (size_t i = 0; i < reply.record.Log.size(); ++i) {
    if (i > 0) text += '\n';
    text += reply.record.Log[i];
  }
  return output(text);
}

// With a known driver node exactly one file is fetched, and a missing container there is a
// failure. Without it the files are fetched one by one in listing order until one holds the
// container.
Error LogsRun::driverLog() {
  auto d = discoverLogs();
  if (!d) return d.error();
  constexpr char kFailure[] = "Cannot download driver logs from HDFS: %v";
  OutputDestination destination(*this, d->container, true);

  if (!d->node.empty()) {
    // The listed name carries more than the host, as in "worker1.example.com_45454", hence the
    // substring search. When no file matches, name stays empty and the download below reports the
    // failure.
    std::string name;
    for (const auto& f : d->files) {
      if (f.PathSuffix.find(d->node) != std::string::npos) {
        name = f.PathSuffix;
        break;
      }
    }
    auto parsed = downloadAndParse(ui_, *d, name, kFailure, destination,
                                   FetchHooks());
    if (!parsed) return parsed.error();
    // Asks for the container's record, not for its logs: a driver that wrote nothing passes with
    // an empty list and the command succeeds.
    if (!holds(*parsed->contents, d->container)) {
      return Error::Failed(util::Format(
          "No logs of the Spark driver container '%s' were found in the "
          "aggregated-log file '%s'.",
          util::VisibleValue(d->container), util::VisibleValue(name)));
    }
    auto logs = logsOf(*parsed->contents, d->container, true);
    // The map is keyed by the log's address inside parsed, so output() has to run while parsed is
    // still in scope, and after the map is filled.
    for (const tfile::LogValue* log : logs) node_of_[log] = name;
    return output(logs, true);
  }

  // Without the driver's node any file may hold the driver container: the
  // first one that does is taken.
  for (const auto& f : d->files) {
    auto parsed = downloadAndParse(ui_, *d, f.PathSuffix, kFailure,
                                   destination, FetchHooks());
    // A file that cannot be fetched or parsed ends the search; the later files are not tried in
    // its place.
    if (!parsed) return parsed.error();
    if (holds(*parsed->contents, d->container)) {
      auto logs = logsOf(*parsed->contents, d->container, true);
      for (const tfile::LogValue* log : logs) node_of_[log] = f.PathSuffix;
      return output(logs, true);
    }
  }
  return Error::Failed(util::Format(
      "No logs of the Spark driver container '%s' were found in any "
      "aggregated-log file of application '%s'.",
      util::VisibleValue(d->container), util::VisibleValue(d->app_id)));
}

// Fetches and parses the node files concurrently but takes their results in listing order, and
// saves only after the last file has been parsed. One bad file therefore means that no executor
// log reaches its final name.
Error LogsRun::executorLogs() {
  auto d = discoverLogs();
  if (!d) return d.error();
  OutputDestination destination(*this, d->container, false);
  // The files in flight share the cores with the blocks of each.
  const size_t files_at_once =
      std::clamp<size_t>(d->files.size(), 1, kFilesInFlight);
  // The lower bound of 1 on files_at_once also keeps this division valid for an empty listing. If
  // kFilesInFlight were 8, three files would get 8 / 3 = 2 blocks each and a single file up to 8,
  // capped by kBlocksInFlight.
  const size_t blocks_in_flight =
      std::clamp<size_t>(kFilesInFlight / files_at_once, 1, kBlocksInFlight);
  using Files = InTurn<Result<ParsedFile>>;
  // The trace of one file at a time reads in order.
  Files files(ui_, d->files.size(), trace_ ? 1 : kFilesInFlight,
              [&](size_t i, TurnUI& ui, Files& turns) -> Result<ParsedFile> {
                // File i waits here until the file before it has started; its own answered hook
                // then lets file i + 1 go. Requests thus leave in listing order although the
                // transfers overlap.
                turns.AwaitPreviousStart(i);
                FetchHooks hooks;
                hooks.cancelled = [&turns] { return turns.Cancelled(); };
                hooks.answered = [&turns, i] { turns.Started(i); };
                hooks.turn = &ui;
                hooks.blocks_in_flight = blocks_in_flight;
                auto one = downloadAndParse(
                    ui, *d, d->files[i].PathSuffix,
                    "Cannot download executor logs from HDFS: %v", destination,
                    hooks);
                if (one) ui.Ok();
                return one;
              });
  // The log pointers gathered below lead into the parsed contents, so every parsed file is kept
  // here until output() has returned.
  std::vector<ParsedFile> parsed;
  std::vector<const tfile::LogValue*> logs;
  bool any_executor = false;
  for (size_t i = 0; i < d->files.size(); ++i) {
    auto one = files.Next();
    // Results come in listing order, so the failure reported is that of the earliest broken file,
    // even if a later one broke sooner.
    if (!one) return one.error();
    auto mine = logsOf(*one->contents, d->container, false);
    for (const tfile::LogValue* log : mine) node_of_[log] = one->name;
    logs.insert(logs.end(), mine.begin(), mine.end());
    any_executor = any_executor || holdsOther(*one->contents, d->container);
    parsed.push_back(std::move(*one));
  }
  // Executors that wrote nothing are a result; no executor at all means
  // there was nothing to save, which is not a success.
  if (!any_executor) {
    return Error::Failed(util::Format(
        "No Spark executor container was found in the aggregated-log files "
        "of application '%s'.",
        util::VisibleValue(d->app_id)));
  }
  return output(logs, false);
}

}  // namespace spark_logs

namespace {

// Parses the options, starts the cluster command, runs the chosen parts and turns the files
// written into the command's record, whether the run succeeds or fails.
Outcome runLogs(const CommandCall& call) {
  bool driver = false, executor = false, by_app_id = false;
  std::string output_dir;
  ClusterArgs a(call.command, [&](ClusterArgs& opts) {
    opts.parser().Bool(&driver, "driver", false, opts.Description("driver"));
    opts.parser().Bool(&executor, "executor", false,
                       opts.Description("executor"));
    opts.parser().String(&output_dir, "outputDir", "",
                         opts.Description("outputDir"));
    opts.parser().Bool(&by_app_id, "applicationID", false,
                       opts.Description("applicationID"));
  });
  // The logs say where they go as they come: nothing is contacted before.
  constexpr StartRule kLogsStart{kJobIdStart.gateway, kJobIdStart.positional,
                                 kJobIdStart.usage_failure, false};
  ClusterStart start = StartClusterCommand(call, a, kLogsStart);
  // Args()[0] below relies on this return: a call without its one positional argument ends here.
  if (!start) return std::move(start.failure);

  spark_logs::LogsRun run(call.ui, call.client, start.endpoint, a.Args()[0],
                          output_dir, by_app_id);
  Error failure;
  if (!driver && !executor) failure = run.defaultLog();
  // A failed driver part does not stop the executor part. If both fail, the executors' error
  // replaces the driver's; if only the driver part fails, its error survives and the command still
  // fails.
  if (driver) failure = run.driverLog();
  if (executor) {
    if (Error e = run.executorLogs()) failure = e;
  }
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const spark_logs::WrittenFile& f : run.writtenFiles()) {
    // An empty text is recorded as null, so a reader of the record can tell "not known" from a
    // real name.
    auto text = [](const std::string& v) {
      return v.empty() ? nlohmann::ordered_json(nullptr)
                       : nlohmann::ordered_json(v);
    };
    files.push_back({{"path", f.path},
                     {"container", text(f.container)},
                     {"node", text(f.node)},
                     {"logName", text(f.log_name)},
                     {"bytes", f.bytes ? nlohmann::ordered_json(*f.bytes)
                                       : nlohmann::ordered_json(nullptr)}});
  }
  if (!failure) {
    return Recorded({{"id", a.Args()[0]}, {"files", std::move(files)}});
  }
  // Only a failed run drops the folders it made and did not use. A successful run that had nothing
  // to save keeps its empty output folder.
  run.removeUnusedFolders();
  // The one command whose failure shows in the failure colour.
  Outcome failed(Error::Failed(frame::FailureColor(failure.Text())));
  // What was written before the failure stays where it is.
  failed.failure_facts = {{"files", std::move(files)}};
  return failed;
}

constexpr char kName[] = "spark-logs";

// The names must match those parsed in runLogs. outputDir alone takes a value, hence the true in
// its last field.
std::vector<frame::Flag> logsFlags() {
  std::vector<frame::Flag> flags = CommonPair();
  flags.push_back(
      {"driver",
       "Flag to indicate if the Spark driver logs should be included. If "
       "APPLICATION-ID provided, this flag or executor is required",
       false});
  flags.push_back(
      {"executor",
       "Flag to indicate if the Spark executor logs should be included. If "
       "APPLICATION-ID provided, this flag or driver is required",
       false});
  flags.push_back({"outputDir", "Write output into this directory", true});
  flags.push_back(
      {"applicationID",
       "Flag to indicate that an APPLICATION-ID will be supplied rather than "
       "a JOB-ID. If flag is not set, JOB-ID is expected.",
       false});
  return flags;
}

std::string logsUsage() {
  // The two plain %s take the namespace and the command name; the numbered verbs then reuse
  // arguments by position, %[3]s to %[5]s being the three commands that return an ID. Reordering
  // the arguments changes the text.
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] [--outputDir "
      "<folder>] [--driver] [--executor] JOB-ID\n   qln %[1]s %[2]s "
      "[--user <user>] [--password <password>] [--outputDir <folder>] "
      "(--driver | --executor) --applicationID APPLICATION-ID\n   JOB-ID "
      "is the identifier for the job. This value is returned from %[3]s, "
      "%[4]s or %[5]s\n   APPLICATION-ID is the YARN application ID for "
      "the job. This value is returned from %[3]s, %[4]s or %[5]s",
      kNamespace, kName, "spark-submit", "spark-job-status",
      "spark-job-statuses");
}

}  // namespace

CommandDeclaration SparkLogsCommand() {
  return {.name = kName,
          .description = [] { return std::string("Get spark job logs"); },
          .brief_usage = logsUsage,
          .flags = logsFlags,
          .run = runLogs};
}

}  // namespace mc::commands
