/*
 * Supplies the sub-command tables for the file system and kernels commands and renders such a
 * table as usage text. Each row holds a name, a summary, the argument synopsis and a description
 * of the arguments. The tables keep their own order; sorting happens only in a copy made while
 * rendering.
 */
#include "commands/subcommands.h"

#include "commands/common.h"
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

// ls and specs take no arguments, so their synopsis ends in a space and their description line
// holds only the indent.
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
  // Sorting works in place, so it is done on a copy and the caller's table keeps its order.
  std::vector<frame::subcmd> rows = table;
  frame::SubCmdByName(rows);
  std::string text;
  for (const frame::subcmd& r : rows) {
    text +=
        util::Format("qln %s %s [--user <user>] [--password <password>] %s %s",
                     kNamespace, command, r.Name, r.Args);
    // The indent reaches only the first line of a description; later lines, such as "DST is the
    // local file", carry their own tab. The three trailing spaces indent the next synopsis.
    text += "\n" + indent + r.ArgsDescription + "\n\n   ";
  }
  text += "\n";
  text += "SUB-COMMANDS:\n" + frame::SubcommandListing(rows);
  return text;
}

}  // namespace mc::commands
