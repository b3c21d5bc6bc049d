#include "commands/kit/subcommands.h"

#include "commands/kit/common.h"
#include "frame/command/exit_status.h"
#include "util/format.h"

namespace mc::commands {

std::string SubcommandBriefUsage(const std::string& command,
                                 const std::vector<frame::subcmd>& table,
                                 const std::string& indent) {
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

bool StartSubcommandCommand(const frame::BasicCommand& cmd, frame::UI& ui,
                            frame::PluginContext& context, ClusterArgs& options,
                            const std::vector<std::string>& args,
                            std::string* endpoint) {
  *endpoint = GetKnoxEndpoint(ui, context);
  if (frame::ExitStatus() != 0) return false;
  options.ParseOrExit(args);
  if (options.Args().empty()) {
    ui.Failed("Incorrect Usage. Missing required argument COMMAND.");
    ui.SayText(cmd.fullUsage());
    frame::ExitStatus() = 1;
    return false;
  }
  return !options.CompleteCredentials(ui, context);
}

Error UnknownSubcommand(const frame::BasicCommand& cmd, frame::UI& ui,
                        const std::string& word) {
  ui.SayText(cmd.fullUsage());
  return Error::Failed(util::Format(
      "Incorrect Usage. '%v' is an invalid %s subcommand.", word, cmd.Name()));
}

void ReportSubcommand(frame::UI& ui, const Error& err) {
  if (err) {
    ui.Failed("%s", err.Text());
    frame::ExitStatus() = 1;
    return;
  }
  ui.Ok();
}

}  // namespace mc::commands
