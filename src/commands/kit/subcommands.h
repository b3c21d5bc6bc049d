#ifndef MC_COMMANDS_KIT_SUBCOMMANDS_H_
#define MC_COMMANDS_KIT_SUBCOMMANDS_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/kit/args.h"
#include "frame/command/basic_command.h"
#include "frame/command/usage.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/ui.h"

namespace mc::commands {

// The brief usage of a command with sub-commands: one synopsis per
// sub-command (sorted), each followed by its argument description indented
// by `indent`, then the aligned sub-command listing.
std::string SubcommandBriefUsage(const std::string& command,
                                 const std::vector<frame::subcmd>& table,
                                 const std::string& indent);

// What an unknown sub-command word gives: the full usage, then this error.
Error UnknownSubcommand(const frame::BasicCommand& cmd, frame::UI& ui,
                        const std::string& word);

// Runs a command made of sub-commands: resolves the gateway, parses the
// options (exit status 2 on failure or help), requires the COMMAND word,
// completes the credentials, then hands the gateway to run. Reports the
// failure of the start or of run, or says OK.
void RunSubcommandCommand(const frame::BasicCommand& cmd, frame::UI& ui,
                          frame::PluginContext& context, ClusterArgs& options,
                          const std::vector<std::string>& args,
                          const std::function<Error(const std::string&)>& run);

template <typename Session>
using SubcommandMembers =
    std::map<std::string, Error (Session::*)(const std::vector<std::string>&)>;

// Runs the member of `session` that the first of `words` names on the rest
// of them.
template <typename Session>
Error RunSubcommand(const frame::BasicCommand& cmd, frame::UI& ui,
                    Session& session, const SubcommandMembers<Session>& members,
                    const std::vector<std::string>& words) {
  auto it = members.find(words.front());
  if (it == members.end()) return UnknownSubcommand(cmd, ui, words.front());
  std::vector<std::string> rest(words.begin() + 1, words.end());
  return (session.*(it->second))(rest);
}

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_SUBCOMMANDS_H_
