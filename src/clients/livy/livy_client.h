#ifndef MC_CLIENTS_LIVY_LIVY_CLIENT_H_
#define MC_CLIENTS_LIVY_LIVY_CLIENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "frame/rest/client.h"
#include "models/livy.h"

// Livy's batch interface behind the Knox gateway. What an outcome means to
// the user (its failure text) is judged above the clients
// (jobs/livy_judgement.h).
namespace mc::clients {

// What came back from one Livy call, before anyone judged it.
struct LivyOutcome {
  // The HTTP status when a response was received.
  std::optional<int64_t> status;
  // The error message Livy sent with an unsuccessful status, when its body
  // held one the call's error record reads: a "Message" member (any letter
  // case), else Livy's own "msg" member, or (creation and deletion) a bare
  // JSON string. Empty otherwise.
  std::string message;
  // The REST client's error: transport, an undecodable success body, or the
  // ErrorResponse of an unsuccessful status without a readable message.
  Error error;

  // True when the call did not succeed. Every status outside 200 to 299
  // fails: it carries either a message or an error.
  bool Failed() const { return !message.empty() || static_cast<bool>(error); }
  bool HasStatus(int64_t code) const { return status && *status == code; }
};

// An outcome and the success record (filled only when the call succeeded).
template <class T>
struct LivyReply : LivyOutcome {
  T record{};
};

// A Livy client for one run. It holds a reference to the run's REST client
// and does not own it; every call carries "X-Requested-By: livy" (and the
// run's credentials, which the REST client attaches). Calls never print and
// may run on several threads at once.
//
//   Livy livy(client, gateway);
//   auto reply = livy.GetBatch("7");
//   if (reply.Failed()) ...
//   ... reply.record.AppId ...
class Livy {
 public:
  // gateway: the gateway base URL (scheme, host and port, no path).
  Livy(const frame::Client& client, std::string gateway);

  // POST /batches.
  LivyReply<models::Batch> CreateBatch(
      const models::SparkSubmitRequest& request) const;
  // GET /batches, with "from" and "size" each only when not empty.
  LivyReply<models::Batches> ListBatches(const std::string& from,
                                         const std::string& size) const;
  // GET /batches/<job_id>.
  LivyReply<models::Batch> GetBatch(std::string_view job_id) const;
  // DELETE /batches/<job_id>.
  LivyReply<models::MsgRecord> DeleteBatch(std::string_view job_id) const;
  // GET /batches/<job_id>/log.
  LivyReply<models::SparkSubmitLogResponse> GetBatchLog(
      std::string_view job_id) const;

  // The URL of a batch resource; job_id is one path segment, escaped so that
  // no typed text can name another resource ("7" stays "7").
  std::string BatchURL(std::string_view job_id) const;
  const std::string& gateway() const { return gateway_; }

 private:
  frame::Request newRequest(std::string method, std::string url) const;

  const frame::Client& client_;
  std::string gateway_;
};

// Sets "X-Requested-By: livy", which Livy requires of every call.
void SetLivyHeaders(frame::Request& request);

// The path of the batch collection below the gateway.
inline constexpr char kLivyBatchesPath[] = "/gateway/default/livy/v1/batches";

}  // namespace mc::clients

#endif  // MC_CLIENTS_LIVY_LIVY_CLIENT_H_
