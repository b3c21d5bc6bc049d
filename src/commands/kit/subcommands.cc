/*
 * Builds the usage text of commands with sub-commands and shapes how their runs end: an unknown
 * word gives the usage and an error, a success gets OK after its own output.
 */
#include "commands/kit/subcommands.h"

#include <utility>

#include "commands/kit/common.h"
#include "util/format.h"

namespace mc::commands {

std::string SubcommandBriefUsage(const std::string& command,
                                 const std::vector<frame::subcmd>& table,
                                 const std::string& indent) {
  // Sorted as a copy, so the caller's table keeps its order.
  std::vector<frame::subcmd> rows = table;
  frame::SubCmdByName(rows);
  std::string text;
  for (const frame::subcmd& r : rows) {
    text +=
        util::Format("qln %s %s [--user <user>] [--password <password>] %s %s",
                     kNamespace, command, r.Name, r.Args);
    text += "\n" + indent + r.ArgsDescription + "\n\n   ";
  }
  text += "\n";
  text += "SUB-COMMANDS:\n" + frame::SubcommandListing(rows);
  return text;
}

Error UnknownSubcommand(const frame::BasicCommand& cmd, frame::UI& ui,
                        const std::string& word) {
  ui.SayText(cmd.fullUsage());
  return Error::Failed(util::Format(
      "Incorrect Usage. '%v' is an invalid %s subcommand.", word, cmd.Name()));
}

Outcome EndWithOk(Outcome outcome) {
  if (outcome.error) return outcome;
  // The old show is moved into the closure before the assignment replaces it. It may be empty, and
  // then OK stands alone.
  outcome.show = [show = std::move(outcome.show)](frame::UI& ui) {
    if (show) show(ui);
    ui.Ok();
  };
  return outcome;
}

}  // namespace mc::commands
