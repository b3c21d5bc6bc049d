#include "clients/livy/livy_client.h"

#include <utility>

#include "frame/http/cluster_client.h"
#include "frame/rest/json.h"
#include "frame/terminal/color.h"
#include "util/format.h"
#include "util/url.h"
#include "util/visible.h"

namespace mc::clients {

namespace {

// The error record of Livy's reads: a "Message" member in any letter case.
// Livy itself reports errors in a member "msg", so a body without any
// "Message" member gives the text of a "msg" member instead; without either
// the call stays an ErrorResponse.
frame::ErrorTarget messageOrMsg(std::string* message) {
  return {[message](const nlohmann::json& v) -> Error {
            models::MessageRecord record;
            if (Error e = models::DecodeJSON(v, &record)) return e;
            if (frame::FindMember(v, "Message")) {
              *message = record.Message;
              return Error();
            }
            models::MsgRecord msg;
            if (Error e = models::DecodeJSON(v, &msg)) return e;
            *message = msg.Msg;
            return Error();
          },
          [message] { return !message->empty(); }};
}

// The error record of the deletion: a bare JSON string, or Livy's "msg"
// member when the body has no "Message" member.
frame::ErrorTarget textOrMsg(std::string* message) {
  return {[message](const nlohmann::json& v) -> Error {
            if (v.is_string()) return frame::DecodeJSON(v, message);
            if (!v.is_object() || frame::FindMember(v, "Message")) {
              return Error::Failed("no Livy message");
            }
            models::MsgRecord msg;
            if (Error e = models::DecodeJSON(v, &msg)) return e;
            *message = msg.Msg;
            return Error();
          },
          [message] { return !message->empty(); }};
}

template <class T>
void settle(LivyReply<T>& reply, frame::DoResult&& done) {
  if (done.response) reply.status = done.response->status_code;
  reply.error = std::move(done.error);
}

const char kServerCallFailed[] = "Server call failed.";
const char kBadCredentials[] =
    "Server call failed. Credentials provided are not correct.";

// Rules 3 and 4 of the judgements on one batch and on the listing.
Error messageOrError(const LivyOutcome& outcome) {
  if (!outcome.message.empty()) {
    return Error::Failed(
        util::Format("Server call failed. '%s'",
                     frame::FailureColor(util::VisibleText(outcome.message))));
  }
  if (outcome.error) {
    return Error::Failed(util::Format(
        "Server call failed. '%s'", frame::FailureColor(outcome.error.Text())));
  }
  return Error();
}

}  // namespace

Livy::Livy(const frame::Client& client, std::string gateway, std::string user,
           std::string password)
    : client_(client),
      gateway_(std::move(gateway)),
      user_(std::move(user)),
      password_(std::move(password)) {}

std::string Livy::BatchURL(std::string_view job_id) const {
  return gateway_ + kLivyBatchesPath + "/" + util::EscapePathSegment(job_id);
}

frame::Request Livy::newRequest(std::string method, std::string url) const {
  frame::Request request(std::move(method), std::move(url));
  frame::SetLivyHeaders(request);
  frame::SetBasicAuth(request, user_, password_);
  return request;
}

LivyReply<models::Batch> Livy::CreateBatch(
    const models::SparkSubmitRequest& body) const {
  frame::Request request = newRequest("POST", gateway_ + kLivyBatchesPath);
  request.Body(models::ToJSON(body));
  LivyReply<models::Batch> reply;
  settle(reply, client_.Do(request, frame::JSONInto(&reply.record),
                           frame::ErrorInto(&reply.message)));
  return reply;
}

LivyReply<models::Batches> Livy::ListBatches(const std::string& from,
                                             const std::string& size) const {
  frame::Request request = newRequest("GET", gateway_ + kLivyBatchesPath);
  if (!from.empty()) request.Query("from", from);
  if (!size.empty()) request.Query("size", size);
  LivyReply<models::Batches> reply;
  settle(reply, client_.Do(request, frame::JSONInto(&reply.record),
                           messageOrMsg(&reply.message)));
  return reply;
}

LivyReply<models::Batch> Livy::GetBatch(std::string_view job_id) const {
  frame::Request request = newRequest("GET", BatchURL(job_id));
  LivyReply<models::Batch> reply;
  settle(reply, client_.Do(request, frame::JSONInto(&reply.record),
                           messageOrMsg(&reply.message)));
  return reply;
}

LivyReply<models::MsgRecord> Livy::DeleteBatch(std::string_view job_id) const {
  frame::Request request = newRequest("DELETE", BatchURL(job_id));
  LivyReply<models::MsgRecord> reply;
  settle(reply, client_.Do(request, frame::JSONInto(&reply.record),
                           textOrMsg(&reply.message)));
  return reply;
}

LivyReply<models::SparkSubmitLogResponse> Livy::GetBatchLog(
    std::string_view job_id) const {
  frame::Request request = newRequest("GET", BatchURL(job_id) + "/log");
  LivyReply<models::SparkSubmitLogResponse> reply;
  settle(reply, client_.Do(request, frame::JSONInto(&reply.record),
                           messageOrMsg(&reply.message)));
  return reply;
}

Error JudgeBatchCall(const LivyOutcome& outcome, std::string_view job_id) {
  if (outcome.HasStatus(401)) return Error::Failed(kBadCredentials);
  if (outcome.HasStatus(404)) {
    return Error::Failed(util::Format("Server call failed. Job '%s' was not found.",
                                      job_id));
  }
  return messageOrError(outcome);
}

Error JudgeListing(const LivyOutcome& outcome) {
  if (outcome.HasStatus(401)) return Error::Failed(kBadCredentials);
  return messageOrError(outcome);
}

Error JudgeCreation(const LivyOutcome& outcome) {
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
    if (response->Message.empty()) return Error::Failed(lead);
    return Error::Failed(util::Format("%s Message: '%s'", lead,
                                      frame::FailureColor(response->Message)));
  }
  return Error::Failed(util::Format("%s Message: '%s'", lead,
                                    frame::FailureColor(outcome.error.Text())));
}

}  // namespace mc::clients
