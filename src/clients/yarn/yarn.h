#ifndef MC_CLIENTS_YARN_YARN_H_
#define MC_CLIENTS_YARN_YARN_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "models/yarn.h"

namespace mc::frame {
class Client;
}

namespace mc::clients {

struct YARNConfig {
  std::string Host;  // the Knox gateway's base URL, no trailing slash
};

// Reads the state and the attempts of one YARN application from the
// ResourceManager's REST interface behind the Knox gateway. Prints nothing;
// every failure is an error with its final text. Holds no state between
// calls; the REST client must outlive it.
class YARN {
 public:
  YARN(YARNConfig config, const frame::Client& client)
      : Config(std::move(config)), client_(client) {}

  // YARN's state name as sent ("FINISHED", "RUNNING", ...), or empty when
  // the answer carried none.
  Result<std::string> State(const std::string& app_id) const;
  // The application's report. An unsuccessful answer is an error of kind
  // kHTTPStatus with its status code, so that a caller can tell a gateway
  // that is briefly down (502, 503, 504) from a refusal.
  Result<models::RMApp> App(const std::string& app_id) const;
  // The attempts in the order of the answer.
  Result<std::vector<models::RMAppAttempt>> AppAttempts(
      const std::string& app_id) const;

  YARNConfig Config;

 private:
  const frame::Client& client_;
};

std::unique_ptr<YARN> YARNApi(YARNConfig config, const frame::Client& client);

// The error for a RemoteException answer: prefix, the reason chosen by the
// exception's name, and its message without a leading
// "java.lang.Exception:".
Error yarnParseException(std::string_view prefix,
                         const models::RMRemoteError& remote);

}  // namespace mc::clients

#endif  // MC_CLIENTS_YARN_YARN_H_
