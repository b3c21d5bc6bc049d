#include "commands/kit/subcommands.h"

#include "commands/kit/common.h"
#include "frame/command/exit_status.h"
#include "util/format.h"

namespace mc::commands {

std::vector<frame::subcmd> FileSystemSubcommands() {
  return {
      {"ls", "list HDFS directory contents", "[DIR]",
       "DIR is the optional HDFS directory"},
      {"mkdir", "make HDFS directory", "DIR", "DIR is the HDFS directory"},
      {"get", "download HDFS file", "SRC DST",
       "SRC is the HDFS file\n\tDST is the local file"},
      {"put", "upload HDFS file", "SRC DST",
       "SRC is the local file\n\tDST is the HDFS file"},
      {"mv", "Rename HDFS files", "SRC DST",
       "SRC and DST are the HDFS file or directory"},
      {"rm [-R]", "remove HDFS file or directory", "FILE",
       "FILE is the HDFS file or directory\n\t-R, --R remove directories and "
       "their contents recursively"},
  };
}

std::vector<frame::subcmd> KernelsSubcommands() {
  return {
      {"ls", "List kernel instances", "", ""},
      {"specs", "Show kernel specifications", "", ""},
      {"get", "Gets information about a specific kernel instance", "ID",
       "ID is the kernel ID whose information will be returned"},
      {"delete", "Kills a kernel instance and removes the kernel ID", "ID",
       "ID is the kernel ID that will be deleted"},
      {"interrupt", "Issues an interrupt request to the kernel instance", "ID",
       "ID is the kernel ID that will be interrupted"},
      {"restart", "Issues a restart request to the kernel instance", "ID",
       "ID is the kernel ID that will be restarted"},
      {"create", "Creates a kernel instance", "SPEC_NAME",
       util::Format("SPEC_NAME is the name of a kernel specification.\n\t\tUse "
                    "'qln %s %s specs' for available kernel specification "
                    "names.",
                    kNamespace, "kernels")},
  };
}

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
