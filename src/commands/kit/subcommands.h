#ifndef MC_COMMANDS_KIT_SUBCOMMANDS_H_
#define MC_COMMANDS_KIT_SUBCOMMANDS_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/declared_command.h"
#include "frame/command/basic_command.h"
#include "frame/command/usage.h"
#include "frame/terminal/ui.h"

namespace mc::commands {

// The brief usage of a command with sub-commands: one synopsis per
// sub-command (sorted), each followed by its argument description indented
// by `indent`, then the aligned sub-command listing.
std::string SubcommandBriefUsage(const std::string& command,
                                 const std::vector<frame::subcmd>& table,
                                 const std::string& indent);

// The start of a command made of sub-commands: the gateway, the options,
// the COMMAND word required, the credentials.
inline constexpr StartRule kSubcommandStart{
    StartRule::Gateway::kKnox, StartRule::Positional::kAtLeastOne,
    "Incorrect Usage. Missing required argument COMMAND.", false};

// What an unknown sub-command word gives: the full usage, then this error.
Error UnknownSubcommand(const frame::BasicCommand& cmd, frame::UI& ui,
                        const std::string& word);

// A sub-command's success ends with OK, after what it shows.
Outcome EndWithOk(Outcome outcome);

template <typename Session>
using SubcommandMembers =
    std::map<std::string,
             Outcome (Session::*)(const std::vector<std::string>&)>;

// Runs the member of `session` that the first of `words` names on the rest
// of them.
template <typename Session>
Outcome RunSubcommand(const CommandCall& call, Session& session,
                      const SubcommandMembers<Session>& members,
                      const std::vector<std::string>& words) {
  auto it = members.find(words.front());
  if (it == members.end()) {
    return UnknownSubcommand(call.command, call.ui, words.front());
  }
  std::vector<std::string> rest(words.begin() + 1, words.end());
  return EndWithOk((session.*(it->second))(rest));
}

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_SUBCOMMANDS_H_
