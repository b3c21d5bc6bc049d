#ifndef MC_MODELS_YARN_H_
#define MC_MODELS_YARN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/rest/json.h"

// The records of the YARN ResourceManager's REST answers about one
// application. Fields keep the service's key spelling; keys match in any
// letter case and unknown members are ignored. Free text is held as it is
// shown (frame::FreeText).
namespace mc::models {

// The tree decoder of every record described below.
using frame::DecodeJSON;

// GET .../apps/{id}/state
struct RMAppState {
  std::string State;  // "state"
};

// One element of "appAttempt". The attempt's master container is the Spark
// driver of a job in cluster mode.
struct RMAppAttempt {
  int64_t ID = 0;               // "id"
  std::string NodeID;           // "nodeId"
  std::string NodeHttpAddress;  // "nodeHttpAddress"
  std::string LogsLink;         // "logsLink": a URL whose host ran the attempt
  std::string ContainerId;      // "containerId"
  int64_t StartTime = 0;        // "startTime"
};

struct RMAppAttemptList {
  std::vector<RMAppAttempt> AppAttempt;  // "appAttempt"
};

// GET .../apps/{id}/appattempts
struct RMAppAttempts {
  RMAppAttemptList AppAttempts;  // "appAttempts"
};

// GET .../apps/{id}: the application's report. Only the members the
// program reads; "finalStatus" is "UNDEFINED" until the application ends.
struct RMApp {
  std::string ID;                    // "id"
  std::string State;                 // "state"
  std::string FinalStatus;           // "finalStatus"
  frame::FreeText Diagnostics;       // "diagnostics"
  std::string LogAggregationStatus;  // "logAggregationStatus"
};

struct RMAppInfo {
  RMApp App;  // "app"
};

struct RMRemoteException {
  std::string Exception;      // "exception": the simple class name
  std::string JavaClassName;  // "javaClassName"
  frame::FreeText Message;    // "message"
};

// The body of an unsuccessful answer.
struct RMRemoteError {
  RMRemoteException RemoteException;  // "RemoteException"
};

template <class D>
Error DescribeJSON(D& d, RMAppState* r) {
  return d.Object("RMAppState")
      .Field("state", &r->State)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMAppAttempt* r) {
  return d.Object("RMAppAttempt")
      .Field("id", &r->ID)
      .Field("nodeId", &r->NodeID)
      .Field("nodeHttpAddress", &r->NodeHttpAddress)
      .Field("logsLink", &r->LogsLink)
      .Field("containerId", &r->ContainerId)
      .Field("startTime", &r->StartTime)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMAppAttemptList* r) {
  return d.Object("RMAppAttemptList")
      .Field("appAttempt", &r->AppAttempt)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMAppAttempts* r) {
  return d.Object("RMAppAttempts")
      .Field("AppAttempts", &r->AppAttempts)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMApp* r) {
  return d.Object("RMApp")
      .Field("id", &r->ID)
      .Field("state", &r->State)
      .Field("finalStatus", &r->FinalStatus)
      .Field("diagnostics", &r->Diagnostics)
      .Field("logAggregationStatus", &r->LogAggregationStatus)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMAppInfo* r) {
  return d.Object("RMAppInfo")
      .Field("app", &r->App)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMRemoteException* r) {
  return d.Object("RMRemoteException")
      .Field("exception", &r->Exception)
      .Field("javaClassName", &r->JavaClassName)
      .Field("message", &r->Message)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, RMRemoteError* r) {
  return d.Object("RMRemoteError")
      .Field("RemoteException", &r->RemoteException)
      .Finish();
}

}  // namespace mc::models

#endif  // MC_MODELS_YARN_H_
