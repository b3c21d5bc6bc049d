#ifndef MC_MODELS_LIVY_H_
#define MC_MODELS_LIVY_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/rest/json.h"

// The records of Livy's batch interface, as Livy writes and reads them.
namespace mc::models {

// The tree decoder of every record described below.
using frame::DecodeJSON;

// One batch session.
struct Batch {
  int64_t Id = 0;                                 // "id"
  std::string State;                              // "state"
  std::string AppId;                              // "appId"; empty until YARN accepted
  std::map<std::string, nlohmann::json> AppInfo;  // "appInfo"
  std::vector<frame::FreeText> Log;               // "log"
};

// A page of the batch listing.
struct Batches {
  int64_t From = 0;               // "from"
  int64_t Total = 0;              // "total": all sessions Livy holds
  std::vector<Batch> Sessions;    // "sessions", in the order received
};

// The body of a batch creation. ToJSON writes the members in this order and
// leaves out every empty text, empty list, empty map and zero count (but
// always writes "file").
struct SparkSubmitRequest {
  std::string File;
  std::string ProxyUser;
  std::string ClassName;
  std::vector<std::string> Args;
  std::vector<std::string> Jars;
  std::vector<std::string> PyFiles;
  std::vector<std::string> Files;
  std::string DriverMemory;
  int64_t DriverCores = 0;
  std::string ExecutorMemory;
  int64_t ExecutorCores = 0;
  int64_t NumExecutors = 0;
  std::vector<std::string> Archives;
  std::string Queue;
  std::string Name;
  std::map<std::string, std::string> Conf;  // written in name order
};

// A page of a batch's submission log. spark-logs writes it to a file as it
// came, so its answer is read with every line whole (kAnswerStrings below).
struct SparkSubmitLogResponse {
  int64_t Id = 0;                // "id"
  int64_t From = 0;              // "from"
  int64_t Total = 0;             // "total"
  std::vector<std::string> Log;  // "log"
};

// An error body with a "Message" member in any letter case.
struct MessageRecord {
  frame::FreeText Message;
};

// Livy's own message body: {"msg": ...}. The answer to a deletion, and
// Livy's usual form of an error.
struct MsgRecord {
  frame::FreeText Msg;
};

nlohmann::ordered_json ToJSON(const SparkSubmitRequest& r);

// A JSON value as a Livy detail is shown: a string as it is, null (or
// absent) as the empty text, anything else as compact JSON.
std::string DetailText(const nlohmann::json& v);

template <class D>
Error DescribeJSON(D& d, Batch* out) {
  return d.Object("Batch")
      .Field("id", &out->Id)
      .Field("state", &out->State)
      .Field("appId", &out->AppId)
      .Field("appInfo", &out->AppInfo)
      .Field("log", &out->Log)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, Batches* out) {
  return d.Object("Batches")
      .Field("from", &out->From)
      .Field("total", &out->Total)
      .Field("sessions", &out->Sessions)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, SparkSubmitLogResponse* out) {
  return d.Object("SparkSubmitLogResponse")
      .Field("id", &out->Id)
      .Field("from", &out->From)
      .Field("total", &out->Total)
      .Field("log", &out->Log)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, MessageRecord* out) {
  return d.Object("MessageRecord")
      .Field("Message", &out->Message)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, MsgRecord* out) {
  return d.Object("MsgRecord")
      .Field("msg", &out->Msg)
      .Finish();
}

}  // namespace mc::models

namespace mc::frame {
template <>
inline constexpr Strings kAnswerStrings<models::SparkSubmitLogResponse> =
    Strings::kWhole;
}  // namespace mc::frame

#endif  // MC_MODELS_LIVY_H_
