#ifndef MC_JOBS_LIVY_JUDGEMENT_H_
#define MC_JOBS_LIVY_JUDGEMENT_H_

#include <string_view>

#include "base/error.h"
#include "clients/livy/livy_client.h"

// What the outcome of a Livy call means to the user: none when the call
// succeeded, else the failure with its final text, ready for
// UI.Failed("%s", e.Text()).
namespace mc::jobs {

// How a read's failure is worded. The status rules come first and read
// alike everywhere: 401 says the credentials are wrong, and (where a job
// is named) 404 that the job is unknown. Then Livy's own message, then the
// client's error.
struct LivyReadTexts {
  // Whether a 404 says that the job is unknown; else it is judged by the
  // rules after it.
  bool not_found_names_job = true;
  // Livy's message, escaped, in place of its one "%s".
  const char* message = "Server call failed. '%s'";
  // A status came back without Livy's message; null: the error's text as
  // without a status.
  const char* answered = nullptr;
  // The client's error text in place of its one "%s" or "%v".
  const char* error = "Server call failed. '%s'";
  // Whether the server's text (Livy's message, the error's text) takes the
  // failure colour; the lead stays plain.
  bool colour = true;
};

// The one rule of every Livy read, with the texts as given.
Error JudgeLivyRead(const clients::LivyOutcome& outcome,
                    std::string_view job_id, const LivyReadTexts& texts);

// A call on one batch (read, delete, the submission's poll): 401, then 404
// naming job_id, then Livy's message, then the error's full text, the
// server's text in the failure colour.
Error JudgeBatchCall(const clients::LivyOutcome& outcome,
                     std::string_view job_id);
// The listing: as JudgeBatchCall without the 404 rule.
Error JudgeListing(const clients::LivyOutcome& outcome);
// The creation: a lead text for 400, 401 or anything else, followed by
// Livy's message or the error's (for an unsuccessful status: the body's)
// text.
Error JudgeCreation(const clients::LivyOutcome& outcome);

}  // namespace mc::jobs

#endif  // MC_JOBS_LIVY_JUDGEMENT_H_
