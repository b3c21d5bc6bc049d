/*
 * Decodes the ResourceManager's answers from a parsed JSON tree into their records, one overload
 * per record. Each chains its keys on an ObjectDecoder and returns what Finish reports. The same
 * keys stand in the DescribeJSON templates of the header, and the two lists have to be changed
 * together to keep reading alike.
 */
#include "models/yarn.h"

#include "frame/rest/json.h"

namespace mc::models {

using frame::ObjectDecoder;

Error DecodeJSON(const nlohmann::json& v, RMAppState* r,
                 std::string_view field) {
  return ObjectDecoder(v, "RMAppState", field)
      .Field("state", &r->State)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMAppAttempt* r,
                 std::string_view field) {
  return ObjectDecoder(v, "RMAppAttempt", field)
      .Field("id", &r->ID)
      .Field("nodeId", &r->NodeID)
      .Field("nodeHttpAddress", &r->NodeHttpAddress)
      .Field("logsLink", &r->LogsLink)
      .Field("containerId", &r->ContainerId)
      .Field("startTime", &r->StartTime)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMAppAttemptList* r,
                 std::string_view field) {
  // The attempts sit two objects deep: RMAppAttempts holds this record, and this record holds the
  // vector.
  return ObjectDecoder(v, "RMAppAttemptList", field)
      .Field("appAttempt", &r->AppAttempt)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMAppAttempts* r,
                 std::string_view field) {
  // The key is spelled with a capital A here, while the service writes "appAttempts"; the two meet
  // because keys match in any letter case.
  return ObjectDecoder(v, "RMAppAttempts", field)
      .Field("AppAttempts", &r->AppAttempts)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMApp* r, std::string_view field) {
  // Of a full application report only these five members are kept.
  return ObjectDecoder(v, "RMApp", field)
      .Field("id", &r->ID)
      .Field("state", &r->State)
      .Field("finalStatus", &r->FinalStatus)
      .Field("diagnostics", &r->Diagnostics)
      .Field("logAggregationStatus", &r->LogAggregationStatus)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMAppInfo* r,
                 std::string_view field) {
  return ObjectDecoder(v, "RMAppInfo", field).Field("app", &r->App).Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMRemoteException* r,
                 std::string_view field) {
  return ObjectDecoder(v, "RMRemoteException", field)
      .Field("exception", &r->Exception)
      .Field("javaClassName", &r->JavaClassName)
      .Field("message", &r->Message)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, RMRemoteError* r,
                 std::string_view field) {
  return ObjectDecoder(v, "RMRemoteError", field)
      .Field("RemoteException", &r->RemoteException)
      .Finish();
}

}  // namespace mc::models
