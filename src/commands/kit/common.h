#ifndef MC_COMMANDS_KIT_COMMON_H_
#define MC_COMMANDS_KIT_COMMON_H_

#include <optional>
#include <string>
#include <vector>

#include "clients/livy/livy_client.h"
#include "frame/command/basic_command.h"
#include "frame/command/command.h"

namespace mc::commands {

inline constexpr char kNamespace[] = "mc";
inline constexpr char kServiceName[] = "Marlow Compute";
// The example endpoint of usage texts and messages: HTTPS, a host, no port.
inline constexpr char kEndpointExample[] = "https://mycluster.example.com";

// The user and password options that every cluster command has.
std::vector<frame::Flag> CommonPair();

// Brief usage of spark-job-cancel and spark-job-status.
std::string JobIdBriefUsage(const std::string& name);

// Brief usage of endpoint, as cluster commands show it when none is stored.
std::string EndpointBriefUsage();

// The start spark-job-status and spark-job-cancel share: resolves the
// gateway, parses the options (exit status 2 on failure or help), takes the
// single JOB-ID, completes the credentials and says "Contacting endpoint".
// Returns the Livy client to call, or nothing after the failure was
// reported (ExitStatus() set).
std::optional<clients::Livy> StartJobIdCommand(
    const frame::BasicCommand& cmd, frame::UI& ui, frame::Client& client,
    frame::PluginContext& context, const std::vector<std::string>& args,
    std::string* endpoint, std::string* job_id);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_COMMON_H_
