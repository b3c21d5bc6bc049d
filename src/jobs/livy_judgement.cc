/*
 * Turns the outcome of a Livy call into the error a command reports, or an empty Error when the
 * outcome holds neither a message nor an error. The public functions choose the texts, judgeRead
 * or judgeCreation words the failure, and keepStatus then attaches the HTTP status.
 */
#include "jobs/livy_judgement.h"

#include <string>

#include "frame/rest/error_response.h"
#include "frame/terminal/color.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::jobs {

namespace {

const char kServerCallFailed[] = "Server call failed.";
const char kBadCredentials[] =
    "Server call failed. Credentials provided are not correct.";

// The judgement keeps the status Livy answered with, for the record of a
// failure (MC_OUTPUT=json).
Error keepStatus(const clients::LivyOutcome& outcome, Error judged) {
  if (!judged || !outcome.status) return judged;
  // A failure judged from a 2xx answer stays without a status, since the status would not explain
  // it.
  if (*outcome.status >= 200 && *outcome.status < 300) return judged;
  return Error::HTTPStatus(*outcome.status, judged.Text());
}

Error judgeRead(const clients::LivyOutcome& outcome, std::string_view job_id,
                const LivyReadTexts& texts);
Error judgeCreation(const clients::LivyOutcome& outcome);

}  // namespace

Error JudgeLivyRead(const clients::LivyOutcome& outcome,
                    std::string_view job_id, const LivyReadTexts& texts) {
  return keepStatus(outcome, judgeRead(outcome, job_id, texts));
}

Error JudgeCreation(const clients::LivyOutcome& outcome) {
  return keepStatus(outcome, judgeCreation(outcome));
}

namespace {

Error judgeRead(const clients::LivyOutcome& outcome, std::string_view job_id,
                const LivyReadTexts& texts) {
  auto server = [&texts](const std::string& text) {
    return texts.colour ? frame::FailureColor(text) : text;
  };
  // Tested before the message, so what a 401 says in its body is not shown.
  if (outcome.HasStatus(401)) return Error::Failed(kBadCredentials);
  if (texts.not_found_names_job && outcome.HasStatus(404)) {
    return Error::Failed(
        util::Format("Server call failed. Job '%s' was not found.", job_id));
  }
  // The message wins over the error. It is escaped before it is coloured; the other way round the
  // colour sequences would be escaped too.
  if (!outcome.message.empty()) {
    return Error::Failed(util::Format(
        texts.message, server(util::VisibleText(outcome.message))));
  }
  if (!outcome.error) return Error();
  if (outcome.status && texts.answered) return Error::Failed(texts.answered);
  return Error::Failed(util::Format(texts.error, server(outcome.error.Text())));
}

}  // namespace

Error JudgeBatchCall(const clients::LivyOutcome& outcome,
                     std::string_view job_id) {
  return JudgeLivyRead(outcome, job_id, LivyReadTexts());
}

Error JudgeListing(const clients::LivyOutcome& outcome) {
  LivyReadTexts texts;
  // A listing has no job to name, so its 404 is judged by message or error like other failures.
  texts.not_found_names_job = false;
  return JudgeLivyRead(outcome, "", texts);
}

namespace {

Error judgeCreation(const clients::LivyOutcome& outcome) {
  // Unlike for reads, 400 and 401 change only this first sentence; the server's message still
  // follows it.
  std::string lead = kServerCallFailed;
  if (outcome.HasStatus(400)) {
    lead = "Server call failed. Arguments provided are not correct.";
  } else if (outcome.HasStatus(401)) {
    lead = kBadCredentials;
  }
  if (!outcome.message.empty()) {
    return Error::Failed(
        util::Format("%s Message: '%s'", lead,
                     frame::FailureColor(util::VisibleText(outcome.message))));
  }
  if (!outcome.error) return Error();
  if (auto response = frame::AsErrorResponse(outcome.error)) {
    // The first sentence stands alone here, as "Message: ''" would tell nothing.
    if (response->Message.empty()) return Error::Failed(lead);
    return Error::Failed(util::Format("%s Message: '%s'", lead,
                                      frame::FailureColor(response->Message)));
  }
  return Error::Failed(util::Format("%s Message: '%s'", lead,
                                    frame::FailureColor(outcome.error.Text())));
}

}  // namespace

}  // namespace mc::jobs
