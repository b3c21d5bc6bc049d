/*
 * Waits for a Spark job to finish and turns the end of the wait into an exit status and a
 * structured record. The declaration at the bottom supplies the help text, the flags and runWait;
 * runWait parses the flags through DurationFlag and CountFlag, starts the cluster connection and
 * hands a request to jobs::WaitForJob. That call fills a shared report, which the outcome's record
 * callback reads later. The flag setters store a value only after every check has passed, so a
 * rejected text changes nothing.
 */
#include "commands/spark_wait/wait_cmd.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "frame/command/output.h"
#include "frame/platform/interrupts.h"
#include "frame/terminal/ui.h"
#include "jobs/job_wait.h"
#include "util/format.h"

namespace mc::commands {

namespace {

// The help text in waitFlags states this number in words, so the two have to change together.
constexpr int64_t kDefaultLogLines = 50;

// Milliseconds in one unit; 0 for an unknown unit.
double unitMillis(std::string_view unit) {
  if (unit == "ms") return 1;
  if (unit == "s") return 1000;
  if (unit == "m") return 60 * 1000.0;
  if (unit == "h") return 3600 * 1000.0;
  return 0;
}

}  // namespace

// Reads one or more number-and-unit pairs and adds them up in milliseconds: "1h30m" gives 3600000
// + 1800000 = 5400000. Signs are not accepted, so "-5s" fails for want of a number, and a bare "0"
// fails for want of a unit.
Error DurationFlag::Set(const std::string& text) {
  const std::string invalid =
      util::Format("time: invalid duration %q", text);
  std::string_view rest = text;
  if (rest.empty()) return Error::Failed(invalid);
  double total = 0;
  while (!rest.empty()) {
    size_t digits = 0;
    while (digits < rest.size() &&
           ((rest[digits] >= '0' && rest[digits] <= '9') ||
            rest[digits] == '.')) {
      ++digits;
    }
    std::string number(rest.substr(0, digits));
    // The scan above takes in every dot, so malformed numbers are caught here: the first and last
    // dot differ in "1.2.3", while "1.5" has one and "15" has none, which makes both searches
    // equal.
    if (number.empty() || number == "." ||
        number.find('.') != number.rfind('.')) {
      return Error::Failed(invalid);
    }
    rest.remove_prefix(digits);
    size_t letters = 0;
    // The unit runs up to the next digit or dot, which is what splits "1h30m" after the h. Other
    // characters, spaces included, become part of the unit, so "1 h" is refused as an unknown
    // unit.
    while (letters < rest.size() &&
           !(rest[letters] >= '0' && rest[letters] <= '9') &&
           rest[letters] != '.') {
      ++letters;
    }
    std::string_view unit = rest.substr(0, letters);
    if (unit.empty()) {
      return Error::Failed(
          util::Format("time: missing unit in duration %q", text));
    }
    double per = unitMillis(unit);
    if (per == 0) {
      return Error::Failed(util::Format(
          "time: unknown unit %q in duration %q", std::string(unit), text));
    }
    rest.remove_prefix(letters);
    total += std::strtod(number.c_str(), nullptr) * per;
  }
  // A year is far beyond any job; the bound keeps the clock arithmetic sound.
  if (!std::isfinite(total) || total > 366.0 * 24 * 3600 * 1000) {
    return Error::Failed(invalid);
  }
  // The cast drops fractions, so a total such as 0.5 ms would otherwise be stored as zero.
  if (total < 1) return Error::Failed("duration must be positive");
  text_ = text;
  value_ = std::chrono::milliseconds(static_cast<int64_t>(total));
  return Error();
}

Error CountFlag::Set(const std::string& text) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign. It stops at the first character it cannot
  // use, so "12x" parses as 12 with ptr short of end, and the later comparison rejects it.
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec == std::errc::result_out_of_range) {
    return Error::Failed(ec == std::errc::result_out_of_range
                             ? "value out of range"
                             : "parse error");
  }
  if (ec != std::errc() || ptr != end) return Error::Failed("parse error");
  if (v < 0) return Error::Failed("must not be negative");
  value_ = v;
  return Error();
}

namespace {

Outcome runWait(const CommandCall& call) {
  // Declared before the ClusterArgs because its parser is given their addresses; their values are
  // read only after the start has succeeded.
  DurationFlag timeout;
  CountFlag log_lines(kDefaultLogLines);
  ClusterArgs a(call.command, [&](ClusterArgs& opts) {
    opts.parser().Var(&timeout, "timeout", opts.Description("timeout"));
    opts.parser().Var(&log_lines, "logLines", opts.Description("logLines"));
  });
  ClusterStart start = StartClusterCommand(call, a, kJobIdStart);
  if (!start) return std::move(start.failure);

  jobs::JobWaitRequest request{call.client,      start.endpoint,
                               a.Args()[0],      timeout.value(),
                               timeout.String(), log_lines.value()};
  // Copied now because the request is moved into the wait, while the record still needs the ID.
  const std::string job_id = request.job_id;
  // The wait says what it sees as it goes; its end is its exit status.
  auto report = std::make_shared<jobs::JobWaitReport>();
  Outcome done;
  done.status = jobs::WaitForJob(call.ui, frame::TakeOverInterrupts,
                                 std::move(request), {}, report.get());
  const int status = done.status;
  done.record = [report, job_id, status] {
    if (status == 1) {
      // The wait has reported its failure itself.
      return frame::ErrorRecord(report->failure, {{"id", job_id}});
    }
    nlohmann::ordered_json record = {{"id", job_id}};
    // Status 1 was dealt with above, so whatever is not success, job failure or timeout is named
    // "interrupted". A new status would fall there too unless it is added to this chain.
    record["outcome"] = status == 0                   ? "succeeded"
                        : status == jobs::kJobFailedStatus ? "failed"
                        : status == jobs::kTimedOutStatus  ? "timeout"
                                                           : "interrupted";
    // state and appId are always present, as null when unknown, while the fields after them appear
    // only when the report has something for them.
    record["state"] = report->state.empty() ? nlohmann::ordered_json(nullptr)
                                            : nlohmann::ordered_json(report->state);
    record["appId"] = report->app_id.empty()
                          ? nlohmann::ordered_json(nullptr)
                          : nlohmann::ordered_json(report->app_id);
    if (report->final_status) record["finalStatus"] = *report->final_status;
    if (report->diagnostics) record["diagnostics"] = *report->diagnostics;
    if (report->stderr_tail) record["driverStderrTail"] = *report->stderr_tail;
    if (!report->logs_error.empty()) {
      record["driverLogsError"] = report->logs_error;
    }
    return record;
  };
  return done;
}

constexpr char kName[] = "spark-job-wait";

std::vector<frame::Flag> waitFlags() {
  std::vector<frame::Flag> flags = CommonPair();
  // This name and "logLines" must match those used in runWait, which binds the variables and looks
  // up the descriptions by them.
  flags.push_back({"timeout",
                   "Stop waiting after this long, e.g. 90s, 30m or 2h (the "
                   "job keeps running). No limit unless given",
                   true});
  flags.push_back({"logLines",
                   "Number of lines of the Spark driver's stderr to show when "
                   "the job did not succeed; 0 shows none. Default 50",
                   true});
  return flags;
}

}  // namespace

CommandDeclaration SparkJobWaitCommand() {
  return {.name = kName,
          .description =
              [] {
                return util::Format(
                    "Wait for a Spark job on the %s cluster to finish",
                    kServiceName);
              },
          .brief_usage =
              [] {
                return util::Format(
                    "qln %s %s [--user <user>] [--password <password>] "
                    "[--timeout <duration>] [--logLines <n>] JOB-ID\n   "
                    "JOB-ID is the identifier for the job. This value is "
                    "returned from %s, %s or %s",
                    kNamespace, kName, "spark-submit", "spark-job-status",
                    "spark-job-statuses");
              },
          .flags = waitFlags,
          .run = runWait};
}

}  // namespace mc::commands
