#ifndef MC_COMMANDS_SUBCOMMANDS_H_
#define MC_COMMANDS_SUBCOMMANDS_H_

#include <string>
#include <vector>

#include "frame/command/usage.h"

namespace mc::commands {

// The sub-command tables, in table order.
std::vector<frame::subcmd> FileSystemSubcommands();
std::vector<frame::subcmd> KernelsSubcommands();

// The brief usage of a command with sub-commands: one synopsis per
// sub-command (sorted), each followed by its argument description indented
// by `indent`, then the aligned sub-command listing.
std::string SubcommandBriefUsage(const std::string& command,
                                 const std::vector<frame::subcmd>& table,
                                 const std::string& indent);

}  // namespace mc::commands

#endif  // MC_COMMANDS_SUBCOMMANDS_H_
