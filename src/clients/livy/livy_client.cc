/*
 * Sends Livy's batch requests through a shared REST client and packs what comes back into a
 * LivyReply. Each call gets its request from newRequest, which adds the header, then gives Do two
 * targets that point into a local reply: one for the success record, one for the error text.
 * settle then adds the status and the client's error. The error target depends on the call,
 * because reads, creation and deletion each read a failing body differently.
 */
#include "clients/livy/livy_client.h"

#include <utility>

#include "frame/rest/json.h"
#include "util/url.h"

namespace mc::clients {

namespace {

// The error record of Livy's reads: a "Message" member in any letter case.
// Livy itself reports errors in a member "msg", so a body without any
// "Message" member gives the text of a "msg" member instead; without either
// the call stays an ErrorResponse.
frame::ErrorTarget messageOrMsg(std::string* message) {
  // The target pairs a decoder with a test of whether it left any text. Both capture the caller's
  // pointer, so the string must outlive the request.
  return {[message](const nlohmann::json& v) -> Error {
            models::MessageRecord record;
            if (Error e = models::DecodeJSON(v, &record)) return e;
            // The member's presence decides, not its text: an empty "Message" still keeps "msg"
            // from being read, and the test below then finds no message.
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
            // For example, {"msg":"gone"} passes on to the decoding below, while an array or a
            // number ends here with an error and leaves the message empty.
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

// Do has already filled the record and message through pointers into the same reply, so only these
// two fields remain. Without a response the status stays empty, which tells a transport failure
// from an HTTP one.
template <class T>
void settle(LivyReply<T>& reply, frame::DoResult&& done) {
  if (done.response) reply.status = done.response->status_code;
  reply.error = std::move(done.error);
}

}  // namespace

void SetLivyHeaders(frame::Request& request) {
  request.Set("X-Requested-By", "livy");
}

Livy::Livy(const frame::Client& client, std::string gateway)
    : client_(client), gateway_(std::move(gateway)) {}

std::string Livy::BatchURL(std::string_view job_id) const {
  return gateway_ + kLivyBatchesPath + "/" + util::EscapePathSegment(job_id);
}

frame::Request Livy::newRequest(std::string method, std::string url) const {
  frame::Request request(std::move(method), std::move(url));
  SetLivyHeaders(request);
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
  // Emptiness of the text is tested, not its value, so "0" is still sent as from=0.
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
  // The suffix is added after the id was escaped, so its slash remains a path separator.
  frame::Request request = newRequest("GET", BatchURL(job_id) + "/log");
  LivyReply<models::SparkSubmitLogResponse> reply;
  settle(reply, client_.Do(request, frame::JSONInto(&reply.record),
                           messageOrMsg(&reply.message)));
  return reply;
}

}  // namespace mc::clients
