#ifndef MC_COMMANDS_KIT_COMMON_H_
#define MC_COMMANDS_KIT_COMMON_H_

#include <functional>
#include <string>
#include <vector>

#include "clients/livy/livy_client.h"
#include "frame/command/basic_command.h"
#include "frame/command/command.h"
#include "jobs/names.h"

namespace mc::commands {

using jobs::kNamespace;
inline constexpr char kServiceName[] = "Marlow Compute";
// The example endpoint of usage texts and messages: HTTPS, a host, no port.
inline constexpr char kEndpointExample[] = "https://mycluster.example.com";

// The user and password options that every cluster command has.
std::vector<frame::Flag> CommonPair();

// Brief usage of spark-job-cancel and spark-job-status.
std::string JobIdBriefUsage(const std::string& name);

// Brief usage of endpoint, as cluster commands show it when none is stored.
std::string EndpointBriefUsage();

// What the call of a job-id command is given once the start went well.
struct JobIdCall {
  clients::Livy& livy;
  const std::string& endpoint;
  const std::string& job_id;
};

// Runs spark-job-status or spark-job-cancel: resolves the gateway, parses
// the options (exit status 2 on failure or help), takes the single JOB-ID,
// completes the credentials, says "Contacting endpoint" and hands over to
// call. Reports the first failure of the start or of call.
void RunJobIdCommand(const frame::BasicCommand& cmd, frame::UI& ui,
                     frame::Client& client, frame::PluginContext& context,
                     const std::vector<std::string>& args,
                     const std::function<Error(const JobIdCall&)>& call);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_COMMON_H_
