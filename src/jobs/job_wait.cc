#include "jobs/job_wait.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "clients/livy/livy_client.h"
#include "clients/yarn/yarn.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/application.h"
#include "jobs/driver_log.h"
#include "jobs/livy_judgement.h"
#include "jobs/names.h"
#include "jobs/status_block.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::jobs {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLivyFinalStates[] = {"success", "dead", "killed", "error"};
// Log aggregation still under way; every other status (SUCCEEDED, FAILED,
// TIME_OUT, DISABLED, or none from an older ResourceManager) is as far as
// it will get.
const char* const kLogsPending[] = {"NOT_START", "RUNNING",
                                    "RUNNING_WITH_FAILURE"};

template <size_t N>
bool oneOf(const std::string& s, const char* const (&set)[N]) {
  for (const char* x : set) {
    if (s == x) return true;
  }
  return false;
}

// A gateway or service that is briefly away, as opposed to one that
// answered and refused.
bool transient(const std::optional<int64_t>& status) {
  return !status || *status == 502 || *status == 503 || *status == 504;
}

// A server's text made safe for the terminal, its line breaks kept.
std::string safeText(const std::string& text) { return util::VisibleText(text); }

double minutes(std::chrono::milliseconds d) {
  return std::chrono::duration<double, std::ratio<60>>(d).count();
}

enum class Phase { kPolling, kLogWait, kDone };

// Shared by the waiting thread, the poller and the interrupt watcher. The
// poller holds it by shared_ptr because the wait does not wait for a poll
// that is still on the wire when it ends.
struct Shared {
  Shared(JobWaitRequest r, frame::UI& ui_ref, const JobWaitTimings& t)
      : request(std::move(r)),
        timings(t),
        livy(request.client, request.gateway),
        yarn({request.gateway}, request.client),
        ui(&ui_ref) {}

  JobWaitRequest request;
  JobWaitTimings timings;
  clients::Livy livy;
  clients::YARN yarn;

  std::mutex mu;
  std::condition_variable cv;
  Phase phase = Phase::kPolling;
  // Set by the waiting thread when it ended the wait: the poller prints
  // nothing more and stops at its next look.
  bool abandoned = false;
  bool interrupted = false;
  int signal = 0;
  int status = 0;
  bool read_logs = false;
  // When the wait for the logs gives up; set on entering Phase::kLogWait.
  // The waiting thread holds to it too, because a look at YARN that hangs
  // (a ResourceManager that accepts and then stays silent) would otherwise
  // keep the poller, and so the wait, up to the stall limit past it.
  Clock::time_point logs_deadline;
  std::string app_id;
  JobWaitReport report;
  frame::UI* ui;  // not used by the poller once abandoned
};

std::string statusCommand(const std::string& job_id) {
  return util::Format("qln %s %s %s", kNamespace, kStatusCommandName,
                      TerminalSafeLine(job_id));
}

std::string logsCommand(const std::string& app_id) {
  return util::Format("qln %s %s --driver --applicationID %s", kNamespace,
                      kLogsCommandName, TerminalSafeLine(app_id));
}

// Follows one job on its own thread, one poll at a time.
class Poller {
 public:
  explicit Poller(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void Run();

 private:
  // Each returns true when the poller is finished.
  bool pollLivy();
  bool pollYarn(const std::string* livy_final);
  bool pollFailed(const std::optional<int64_t>& status, const Error& err);
  bool finish(int status, const models::RMApp* app);
  void waitForLogs(std::string aggregation);
  // Sleeps for d unless the wait is abandoned first; false then.
  bool sleep(std::chrono::milliseconds d);

  std::shared_ptr<Shared> s_;
  models::Batch batch_;  // the last one Livy sent
  std::string state_, yarn_state_;
  bool yarn_only_ = false;  // Livy has forgotten the batch
  std::optional<Clock::time_point> failing_since_;
};

void Poller::Run() {
  for (;;) {
    if (yarn_only_ ? pollYarn(nullptr) : pollLivy()) return;
    if (!sleep(s_->timings.period)) return;
  }
}

bool Poller::sleep(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(s_->mu);
  s_->cv.wait_for(lock, d, [this] { return s_->abandoned; });
  return !s_->abandoned;
}

bool Poller::pollLivy() {
  const std::string& job_id = s_->request.job_id;
  auto reply = s_->livy.GetBatch(job_id);
  if (reply.Failed()) {
    if (reply.HasStatus(404) && !batch_.AppId.empty()) {
      // Livy forgets finished batches; the ResourceManager still knows.
      {
        std::lock_guard<std::mutex> lock(s_->mu);
        if (s_->abandoned) return true;
        s_->ui->Say(
            "Job '%s' is no longer known to Livy; following application '%s' "
            "in YARN.",
            frame::EntityNameColor(TerminalSafeLine(job_id)),
            frame::EntityNameColor(TerminalSafeLine(batch_.AppId)));
      }
      yarn_only_ = true;
      return pollYarn(nullptr);
    }
    return pollFailed(reply.status, JudgeBatchCall(reply, job_id));
  }
  failing_since_.reset();
  const models::Batch& b = reply.record;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->abandoned) return true;
    if (!b.AppId.empty() && b.AppId != batch_.AppId) {
      s_->ui->Say("Application ID '%s'",
                  frame::EntityNameColor(TerminalSafeLine(b.AppId)));
    }
    if (b.State != state_) {
      s_->ui->Say("State '%s'",
                  frame::EntityNameColor(TerminalSafeLine(b.State)));
    }
    s_->report.state = b.State;
    if (!b.AppId.empty()) s_->report.app_id = b.AppId;
  }
  std::string known_app = batch_.AppId;
  batch_ = b;
  // An application ID once given is kept, whatever a later answer says.
  if (batch_.AppId.empty()) batch_.AppId = known_app;
  state_ = b.State;
  if (!oneOf(state_, kLivyFinalStates)) return false;
  if (batch_.AppId.empty()) {
    return finish(state_ == "success" ? 0 : kJobFailedStatus, nullptr);
  }
  return pollYarn(&state_);
}

// livy_final: Livy's final state, when Livy has said the job ended.
bool Poller::pollYarn(const std::string* livy_final) {
  auto app = s_->yarn.App(batch_.AppId);
  if (!app) {
    const Error& e = app.error();
    if (livy_final && e.StatusCode() == 404) {
      // The ResourceManager forgets old applications; without YARN's word,
      // Livy's final state is the best there is. Any other refusal is a
      // failure: a 401 read as Livy's success would hide that the job's
      // outcome was never checked.
      {
        std::lock_guard<std::mutex> lock(s_->mu);
        if (s_->abandoned) return true;
        s_->ui->Say(
            "YARN no longer knows application '%s'; Livy's final state "
            "decides.",
            frame::EntityNameColor(util::VisibleValue(batch_.AppId)));
      }
      return finish(*livy_final == "success" ? 0 : kJobFailedStatus, nullptr);
    }
    return pollFailed(e.StatusCode(), e);
  }
  failing_since_.reset();
  if (YarnAppEnded(app->State)) {
    if (yarn_only_) batch_.State = app->State;
    return finish(app->FinalStatus == "SUCCEEDED" ? 0 : kJobFailedStatus,
                  &*app);
  }
  // Livy may call a job ended while its application still runs in YARN;
  // the application's end decides, so follow it there.
  yarn_only_ = true;
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->abandoned) return true;
  if (app->State != yarn_state_) {
    s_->ui->Say("YARN state '%s'",
                frame::EntityNameColor(TerminalSafeLine(app->State)));
  }
  if (yarn_only_ && livy_final == nullptr) s_->report.state = app->State;
  yarn_state_ = app->State;
  return false;
}

bool Poller::pollFailed(const std::optional<int64_t>& status,
                        const Error& err) {
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->abandoned) return true;
  Clock::time_point now = Clock::now();
  if (transient(status)) {
    if (!failing_since_) {
      failing_since_ = now;
      s_->ui->Say(
          "Checking the job failed; trying again for up to %.f minutes: %s",
          minutes(s_->timings.outage), err.Text());
      return false;
    }
    if (now - *failing_since_ < s_->timings.outage) return false;
  }
  s_->ui->Failed("%s", err.Text());
  s_->report.failure = err;
  s_->status = 1;
  s_->phase = Phase::kDone;
  s_->cv.notify_all();
  return true;
}

bool Poller::finish(int status, const models::RMApp* app) {
  std::string aggregation;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->abandoned) return true;
    frame::UI& ui = *s_->ui;
    ui.Say("Finished contacting endpoint '%s'",
           frame::EntityNameColor(s_->request.gateway));
    ui.Ok();
    SayBatchDetails(ui, batch_, true);
    s_->report.state = batch_.State;
    s_->report.app_id = batch_.AppId;
    if (app) {
      s_->report.final_status = app->FinalStatus;
      s_->report.diagnostics = app->Diagnostics;
      ui.Say("YARN final status '%s'",
             frame::EntityNameColor(TerminalSafeLine(app->FinalStatus)));
      if (status != 0 && !app->Diagnostics.empty()) {
        ui.Say("YARN diagnostics '%s'",
               frame::EntityNameColor(safeText(app->Diagnostics)));
      }
      aggregation = app->LogAggregationStatus;
    }
    s_->status = status;
    s_->app_id = batch_.AppId;
    s_->read_logs =
        status != 0 && s_->request.log_lines > 0 && !batch_.AppId.empty();
    if (!s_->read_logs || !oneOf(aggregation, kLogsPending)) {
      s_->phase = Phase::kDone;
      s_->cv.notify_all();
      return true;
    }
    // The job has ended: from here on only the logs are waited for, which
    // the timeout does not cover.
    s_->phase = Phase::kLogWait;
    s_->logs_deadline = Clock::now() + s_->timings.log_wait;
    ui.Say(
        "Waiting up to %.f minutes for the logs of application '%s' to be "
        "aggregated...",
        minutes(s_->timings.log_wait),
        frame::EntityNameColor(TerminalSafeLine(batch_.AppId)));
    s_->cv.notify_all();
  }
  waitForLogs(aggregation);
  return true;
}

void Poller::waitForLogs(std::string aggregation) {
  const Clock::time_point give_up = s_->logs_deadline;
  while (oneOf(aggregation, kLogsPending)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - Clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    if (!sleep(std::min(left, s_->timings.log_period))) return;
    // A failed look changes nothing: the logs are read when the time is up.
    if (auto app = s_->yarn.App(batch_.AppId)) {
      aggregation = app->LogAggregationStatus;
    }
  }
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->abandoned) return;
  s_->phase = Phase::kDone;
  s_->cv.notify_all();
}

void sayLogs(frame::UI& ui, const JobWaitRequest& request,
             const std::string& app_id, JobWaitReport& report) {
  auto tail = DriverStderrTail(request.client, {request.gateway, app_id},
                               static_cast<size_t>(request.log_lines));
  if (tail) {
    report.stderr_tail = *tail;
  } else {
    report.logs_error = tail.error().Text();
  }
  if (!tail) {
    ui.Say("The Spark driver's logs could not be read: %s\nUse '%s' to fetch "
           "them later.",
           tail.error().Text(), frame::EntityNameColor(logsCommand(app_id)));
    return;
  }
  if (tail->empty()) {
    ui.Say("The Spark driver's stderr is empty.");
    return;
  }
  ui.Say("The last %d lines of the Spark driver's stderr:",
         static_cast<int64_t>(tail->size()));
  for (const std::string& line : *tail) ui.SayText(line);
}

}  // namespace

int WaitForJob(frame::UI& ui, const InterruptTakeover& take_over,
               JobWaitRequest request, const JobWaitTimings& timings,
               JobWaitReport* report) {
  auto s = std::make_shared<Shared>(std::move(request), ui, timings);
  const JobWaitRequest& r = s->request;
  std::unique_ptr<InterruptWatch> watch = take_over();

  ui.Say(
      "Waiting for job '%s' to finish. Will check every %.f seconds. Press "
      "Control C to stop waiting.",
      frame::EntityNameColor(TerminalSafeLine(r.job_id)),
      std::chrono::duration<double>(timings.period).count());

  std::thread watcher([s, &watch] {
    if (!watch->Wait()) return;
    std::lock_guard<std::mutex> lock(s->mu);
    s->interrupted = true;
    s->signal = watch->LastSignal();
    s->cv.notify_all();
  });
  std::thread(&Poller::Run, Poller(s)).detach();

  std::optional<Clock::time_point> deadline;
  if (r.timeout) deadline = Clock::now() + *r.timeout;
  {
    std::unique_lock<std::mutex> lock(s->mu);
    for (;;) {
      if (s->phase == Phase::kDone) break;
      if (s->interrupted) {
        if (s->phase == Phase::kPolling) {
          ui.Say("\n\nUser cancel requested.\n\nUse '%s' to obtain the status "
                 "of the job.",
                 frame::EntityNameColor(statusCommand(r.job_id)));
        } else {
          s->report.logs_error = "the wait was interrupted";
          ui.Say("The Spark driver's logs could not be read: %s\nUse '%s' to "
                 "fetch them later.",
                 "the wait was interrupted",
                 frame::EntityNameColor(logsCommand(s->app_id)));
        }
        s->status = 128 + s->signal;
        s->read_logs = false;
        break;
      }
      if (s->phase == Phase::kPolling && deadline &&
          Clock::now() >= *deadline) {
        ui.Say("\n\nStopped waiting after %s; the job keeps running.\n\nUse "
               "'%s' to obtain the status of the job.",
               r.timeout_text, frame::EntityNameColor(statusCommand(r.job_id)));
        s->status = kTimedOutStatus;
        break;
      }
      if (s->phase == Phase::kLogWait && Clock::now() >= s->logs_deadline) {
        // The logs are read as they are; the poller may still be waiting
        // on YARN's answer and is abandoned below.
        break;
      }
      if (s->phase == Phase::kPolling && deadline) {
        s->cv.wait_until(lock, *deadline);
      } else if (s->phase == Phase::kLogWait) {
        s->cv.wait_until(lock, s->logs_deadline);
      } else {
        s->cv.wait(lock);
      }
    }
    s->abandoned = true;
    s->cv.notify_all();
  }
  watch->Stop();
  watcher.join();
  // Interrupts take their usual course again: the reading of the logs
  // guards its temporary files itself.
  watch.reset();
  // The poller no longer writes to the report once the wait is abandoned.
  JobWaitReport seen;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    seen = s->report;
  }
  if (s->read_logs) sayLogs(ui, r, s->app_id, seen);
  if (report) *report = std::move(seen);
  return s->status;
}

}  // namespace mc::jobs
