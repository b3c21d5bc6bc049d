#ifndef MC_MODELS_YARN_H_
#define MC_MODELS_YARN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

// The records of the YARN ResourceManager's REST answers about one
// application. Fields keep the service's key spelling; keys match in any
// letter case and unknown members are ignored.
namespace mc::models {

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
  std::string Diagnostics;           // "diagnostics"
  std::string LogAggregationStatus;  // "logAggregationStatus"
};

struct RMAppInfo {
  RMApp App;  // "app"
};

struct RMRemoteException {
  std::string Exception;      // "exception": the simple class name
  std::string JavaClassName;  // "javaClassName"
  std::string Message;        // "message"
};

// The body of an unsuccessful answer.
struct RMRemoteError {
  RMRemoteException RemoteException;  // "RemoteException"
};

Error DecodeJSON(const nlohmann::json& v, RMAppState* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMAppAttempt* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMAppAttemptList* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMAppAttempts* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMApp* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMAppInfo* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMRemoteException* r,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, RMRemoteError* r,
                 std::string_view field = {});

}  // namespace mc::models

#endif  // MC_MODELS_YARN_H_
