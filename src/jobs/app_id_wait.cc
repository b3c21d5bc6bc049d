#include "jobs/app_id_wait.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "frame/command/exit_status.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "jobs/livy_judgement.h"

namespace mc::jobs {

namespace {

// Shared by the waiting thread and every task it starts. Tasks hold it by
// shared_ptr because the wait does not wait for them to end.
struct WaitState {
  explicit WaitState(WaitRequest r, frame::UI& ui_ref)
      : request(std::move(r)),
        livy(request.client, request.gateway),
        ui(&ui_ref) {}

  // Runs finish (which may print) unless the wait was already completed,
  // then completes it. Under the lock, so the first completion alone
  // decides and no later task prints after it.
  template <class F>
  void complete(F finish) {
    std::lock_guard<std::mutex> lock(mu);
    if (done) return;
    finish(*ui);
    done = true;
    cv.notify_all();
  }

  WaitRequest request;
  clients::Livy livy;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Error failure;  // of the poll that ended the wait
  frame::UI* ui;        // not used once done
};

void pollOnce(const std::shared_ptr<WaitState>& state) {
  std::string id = std::to_string(state->request.job_id);
  auto reply = state->livy.GetBatch(id);
  Error err = JudgeBatchCall(reply, id);
  std::lock_guard<std::mutex> lock(state->mu);
  if (state->done) return;
  if (err) {
    state->failure = err;
  } else if (!reply.record.AppId.empty()) {
    state->request.report(reply.record);
  } else {
    return;
  }
  state->done = true;
  state->cv.notify_all();
}

}  // namespace

void WaitForApplicationID(frame::UI& ui, InterruptWatch& interrupts,
                          WaitRequest request, const WaitTimings& timings) {
  using Clock = std::chrono::steady_clock;
  auto state = std::make_shared<WaitState>(std::move(request), ui);

  ui.Say("Job ID '%s'",
         frame::EntityNameColor(std::to_string(state->request.job_id)));
  ui.Say(
      "Waiting for job to return application ID. Will check every %.f "
      "seconds, and stop checking after %.f minutes. Press Control C to stop "
      "waiting.",
      std::chrono::duration<double>(timings.period).count(),
      std::chrono::duration<double, std::ratio<60>>(timings.give_up).count());

  std::thread watcher([state, &interrupts] {
    if (!interrupts.Wait()) return;
    std::string line = frame::EntityNameColor(state->request.status_command);
    state->complete([&line](frame::UI& out) {
      out.Say(
          "\n\nUser cancel requested.\n\nUse '%s' to obtain the status of the "
          "job.",
          line);
    });
  });

  const Clock::time_point start = Clock::now();
  Clock::time_point next_tick = start + timings.period;
  const Clock::time_point give_up = start + timings.give_up;
  bool timer_running = true;
  {
    std::unique_lock<std::mutex> lock(state->mu);
    while (!state->done) {
      Clock::time_point wake =
          timer_running ? std::min(next_tick, give_up) : next_tick;
      if (state->cv.wait_until(lock, wake, [&] { return state->done; })) break;
      Clock::time_point now = Clock::now();
      if (timer_running && now >= give_up) {
        timer_running = false;
        ui.Say("Giving up after waiting %.f minutes.",
               std::chrono::duration<double, std::ratio<60>>(timings.give_up)
                   .count());
        state->done = true;
        break;
      }
      if (now >= next_tick) {
        // A poll in progress does not delay the next tick.
        std::thread(pollOnce, state).detach();
        while (next_tick <= now) next_tick += timings.period;
      }
    }
  }
  interrupts.Stop();
  watcher.join();
  // Once done, no task touches the state any more. The failure is the
  // command's, reported as a command's failures are, before "Done".
  if (state->failure) {
    ui.Failed("%s", state->failure.Text());
    frame::ExitStatus() = 1;
    if (state->request.failure) *state->request.failure = state->failure;
  }
  ui.Say("Done");
}

}  // namespace mc::jobs
