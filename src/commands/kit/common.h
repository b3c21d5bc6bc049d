#ifndef MC_COMMANDS_KIT_COMMON_H_
#define MC_COMMANDS_KIT_COMMON_H_

#include <string>
#include <vector>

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

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_COMMON_H_
