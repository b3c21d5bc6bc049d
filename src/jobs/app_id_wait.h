#ifndef MC_JOBS_APP_ID_WAIT_H_
#define MC_JOBS_APP_ID_WAIT_H_

#include <chrono>
#include <functional>
#include <string>

#include "clients/livy/livy_client.h"
#include "frame/platform/interrupts.h"
#include "frame/rest/client.h"
#include "models/livy.h"

namespace mc::frame {
class UI;
}

namespace mc::jobs {

using frame::InterruptWatch;

// How often the wait polls and when it gives up. The command always uses
// the defaults; tests of the wait shorten them.
struct WaitTimings {
  std::chrono::milliseconds period{std::chrono::seconds(10)};
  std::chrono::milliseconds give_up{std::chrono::seconds(120)};
};

// What the wait needs of the submission.
struct WaitRequest {
  // The run's REST client, holding the run's credentials; the wait keeps
  // its own copy (sharing the HTTP client), so that a poll still running
  // when the wait ends uses nothing the caller frees.
  frame::Client client;
  std::string gateway;
  int64_t job_id = 0;
  // The command line that shows the job's status, for the user-cancel text.
  std::string status_command;
  // Prints the closing report for the batch that carries the application
  // ID. Called at most once, on a poll's thread, while no other output of
  // the wait can happen.
  std::function<void(const models::Batch&)> report;
  // When given, set to the failure of the poll that ended the wait.
  Error* failure = nullptr;
};

// Waits for the batch's YARN application ID: polls Livy on every tick (a
// slow poll does not delay the next; polls may overlap), gives up after
// the give-up time, and stops on an interrupt from `interrupts`. The first
// of these to finish ends the wait and decides the output and the exit
// status; anything finishing later is dropped. Prints "Done" at the end.
// The failure of a poll that ends the wait is reported before "Done".
void WaitForApplicationID(frame::UI& ui, InterruptWatch& interrupts,
                          WaitRequest request, const WaitTimings& timings = {});

}  // namespace mc::jobs

#endif  // MC_JOBS_APP_ID_WAIT_H_
