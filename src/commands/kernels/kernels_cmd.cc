/*
 * Runs the kernels sub-commands against a Jupyter Kernel Gateway. runKernels starts the cluster
 * command, builds the gateway client and lets RunSubcommand pick a Session member by its word.
 * Each member checks its argument count before it calls the gateway, then returns either an error
 * or the result to show and record. Gateway text is made visible for the terminal, while the JSON
 * records keep the values unchanged. The word table in runKernels and the help rows in subcommands
 * name the same words, so a new sub-command needs an entry in both.
 */
#include "commands/kernels/kernels_cmd.h"

#include <algorithm>
#include <functional>
#include <map>

#include "clients/kernel_gateway/jkg.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/kit/subcommands.h"
#include "frame/command/exit_status.h"
#include "frame/command/usage.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

using Args = std::vector<std::string>;

// Colour of the environment variable names when kernel specs are listed.
constexpr int kEnvNameColor = 36;

// The error is static, so the reference stays valid after the call and one object serves for each
// wrong argument count.
const Error& incorrectUsage() {
  static const Error kError = Error::Failed("Incorrect Usage.");
  return kError;
}

// Column alignment by blocks: consecutive lines that contain a tab are
// aligned together; a line without one ends the block and stays as it is.
std::string alignBlocks(const std::string& text) {
  std::vector<std::string> out;
  std::vector<std::string> block;
  // Does nothing on an empty block, so it can be called before each plain line and once more at
  // the end.
  auto flush = [&] {
    if (block.empty()) return;
    std::string joined;
    for (size_t i = 0; i < block.size(); ++i) {
      if (i) joined += '\n';
      joined += block[i];
    }
    // The block is joined first because column widths have to be measured over all its lines
    // together. The aligned text is then split again, so that out holds single lines.
    for (std::string& line : util::Split(frame::AlignColumns(joined, 2), '\n')) {
      out.push_back(std::move(line));
    }
    block.clear();
  };
  for (std::string& line : util::Split(text, '\n')) {
    if (line.find('\t') != std::string::npos) {
      block.push_back(std::move(line));
      continue;
    }
    // The held block has to go out before this line, or the lines would change order.
    flush();
    out.push_back(std::move(line));
  }
  // A block that runs to the end of the text has no plain line after it to push it out.
  flush();
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '\n';
    joined += out[i];
  }
  return joined;
}

using Specs = std::map<std::string, models::KernelSpec>;
using Kernels = std::vector<models::KernelInfo>;

// The gateway's values are shown with their control characters visible,
// so that a cell can neither drive the terminal nor start a line.
std::vector<std::string> kernelRow(const models::KernelInfo& k) {
  // The cells follow the order of the headings in sayKernels and kernelTable; a change here has to
  // be made in both.
  return {util::VisibleValue(k.Name), util::VisibleValue(k.Id)};
}

void sayKernels(frame::UI& ui, const Kernels& kernels) {
  ui.Ok();
  ui.Say("\nFound %d kernels", kernels.size());
  // An empty list ends after its count, with neither table nor closing blank line.
  if (kernels.empty()) return;
  auto table = ui.Table({"Kernel Spec Name", "Kernel ID"});
  for (const models::KernelInfo& k : kernels) table->Add(kernelRow(k));
  table->Print();
  ui.Say("");
}

// The gateway's own names for a kernel.
nlohmann::ordered_json kernelRecord(const models::KernelInfo& k) {
  // The values go in as received, since escapes meant for a terminal would alter the data in the
  // record.
  return {{"id", k.Id}, {"name", k.Name}};
}

nlohmann::ordered_json kernelsRecord(const Kernels& kernels) {
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const models::KernelInfo& k : kernels) {
    listed.push_back(kernelRecord(k));
  }
  return {{"kernels", std::move(listed)}};
}

// Each kind of kernel the gateway offers, by name, with its table.
void saySpecs(frame::UI& ui, const Specs& specs) {
  ui.Ok();
  // std::map keeps the names in ascending byte order.
  for (const auto& [name, spec] : specs) {
    ui.Say("\n%s", util::VisibleValue(name));
    // The empty headings still print, as a padded blank line between the spec's name and its first
    // row.
    auto table = ui.Table({"", ""});
    const models::KernelDetails& d = spec.Spec;
    table->Add({"  Language:", util::VisibleValue(d.Language)});
    table->Add({"  Display Name:", util::VisibleValue(d.DisplayName)});
    if (!d.Env.empty()) {
      std::string env;
      for (const auto& [var, value] : d.Env) {
        // The name is escaped before it is coloured; the other way round, the colour codes
        // themselves would be shown as text. A tab inside a value is escaped too, so the tab added
        // here is the one that separates the two columns.
        env += frame::Colorize(util::VisibleValue(var), kEnvNameColor) + "\t" +
               util::VisibleValue(value) + "\n";
      }
      // The variables share one cell of several lines, aligned among themselves. The line break
      // after the last variable leaves an empty line at the end, which prints as a blank row below
      // the environment.
      table->Add({"  Environment:", frame::AlignColumns(env, 2)});
    }
    if (!d.Argv.empty()) {
      std::string argv;
      for (size_t i = 0; i < d.Argv.size(); ++i) {
        // Breaks go only between arguments, so no blank row follows the last one, unlike the
        // environment above.
        if (i) argv += '\n';
        argv += util::VisibleValue(d.Argv[i]);
      }
      table->Add({"  Arguments:", argv});
    }
    table->Print();
  }
}

nlohmann::ordered_json specsRecord(const Specs& specs) {
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const auto& [name, spec] : specs) {
    const models::KernelDetails& d = spec.Spec;
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    // The variables become one JSON object keyed by name; an empty environment gives {} here,
    // although the printed table leaves its row out.
    for (const auto& [var, value] : d.Env) env[var] = value;
    listed.push_back({{"name", name},
                      {"spec",
                       {{"language", d.Language},
                        {"display_name", d.DisplayName},
                        {"argv", d.Argv},
                        {"env", std::move(env)}}}});
  }
  return {{"specs", std::move(listed)}};
}

// Carries out one sub-command per member. It keeps references only, so the command, the UI and the
// client must outlive it.
class Session {
 public:
  Session(const frame::BasicCommand& command, frame::UI& ui,
          const clients::JKG& jkg)
      : command_(command), ui_(ui), jkg_(jkg) {}

  Outcome specs(const Args& args);
  Outcome list(const Args& args);
  Outcome get(const Args& args);
  Outcome createKernel(const Args& args);
  Outcome deleteKernel(const Args& args);
  Outcome restartKernel(const Args& args);
  Outcome interruptKernel(const Args& args);

 private:
  // Prints the usage when the count is wrong.
  bool wrongCount(const Args& args, size_t want) {
    // True tells the caller to stop. The usage is printed here, before the caller's error is
    // reported, so it stands above the failure message.
    if (args.size() == want) return false;
    ui_.SayText(command_.fullUsage());
    return true;
  }
  void kernelTable(const models::KernelInfo& k) {
    auto table = ui_.Table({"Kernel Spec Name", "Kernel ID"});
    table->Add(kernelRow(k));
    table->Print();
  }

  const frame::BasicCommand& command_;
  frame::UI& ui_;
  const clients::JKG& jkg_;
};

Outcome Session::specs(const Args& args) {
  if (wrongCount(args, 0)) return incorrectUsage();
  ui_.Say("Fetching kernel information...");
  auto answer = jkg_.KernelSpecs();
  if (!answer) return answer.error();
  // The specs are moved into the outcome with one function that prints them and one that builds
  // their record. saySpecs prints the OK, which is why it is not called here as it is in get.
  return Answer(std::move(answer->Specs), saySpecs, specsRecord);
}

Outcome Session::list(const Args& args) {
  if (wrongCount(args, 0)) return incorrectUsage();
  ui_.Say("Fetching kernel information...");
  auto answer = jkg_.KernelList();
  if (!answer) return answer.error();
  // As in specs, the OK and the count come from the function passed along, not from this member.
  return Answer(std::move(answer->Kernels), sayKernels, kernelsRecord);
}

Outcome Session::get(const Args& args) {
  if (wrongCount(args, 1)) return incorrectUsage();
  ui_.Say("Fetching kernel information...");
  auto reply = jkg_.KernelInstanceDetails(args[0]);
  if (!reply) return reply.error();
  ui_.Ok();
  // The banner is text of the kernel's and may span lines; every other
  // value stays on its own line and in its column.
  const models::JKGMessageContent& c = reply->Content;
  // A tab or line break inside a value would upset alignBlocks, which splits on both, so values
  // are escaped before the text is put together.
  auto value = [](std::string_view v) { return util::VisibleValue(v); };
  std::string text = "\n" + util::VisibleText(c.Banner) + "\n";
  text += "Language Name:\t" + value(c.LanguageInfo.Name) + "\n";
  text += "Language Version:\t" + value(c.LanguageInfo.Version) + "\n";
  text +=
      "Language FileExtension:\t" + value(c.LanguageInfo.FileExtension) + "\n";
  text += "Implementation:\t" + value(c.Implementation) + "\n";
  text += "Implementation Version:\t" + value(c.ImplementationVersion) + "\n";
  // The blank line has no tab and so ends the alignment block: a long link text cannot move the
  // value column above. In that upper block the longest label, "Language FileExtension:", has 23
  // characters, and two more spaces put the values at offset 25.
  text += "\n";
  for (const models::HelpLink& link : c.HelpLinks) {
    text += value(link.Text) + "\t" + value(link.Url) + "\n";
  }
  // The text is passed as an argument and not as the format, so a "%" in the banner prints as it
  // is.
  ui_.Say("%s", alignBlocks(text));
  nlohmann::ordered_json links = nlohmann::ordered_json::array();
  for (const models::HelpLink& link : c.HelpLinks) {
    // A second pass over the links, because the record takes the plain text and address, not the
    // escaped ones.
    links.push_back({{"text", link.Text}, {"url", link.Url}});
  }
  return Recorded(
      {{"id", args[0]},
       {"banner", c.Banner},
       {"language_info",
        {{"name", c.LanguageInfo.Name},
         {"version", c.LanguageInfo.Version},
         {"file_extension", c.LanguageInfo.FileExtension}}},
       {"implementation", c.Implementation},
       {"implementation_version", c.ImplementationVersion},
       {"help_links", std::move(links)}});
}

Outcome Session::createKernel(const Args& args) {
  if (wrongCount(args, 1)) return incorrectUsage();
  ui_.Say("Creating kernel...");
  auto kernel = jkg_.CreateKernel(args[0]);
  if (!kernel) return kernel.error();
  ui_.Ok();
  // This line repeats the spec name as typed; the table below shows the name and ID from the
  // gateway's reply.
  ui_.Say("\nKernel %s was created:\n", args[0]);
  kernelTable(*kernel);
  ui_.Say("");
  return Recorded({{"created", kernelRecord(*kernel)}});
}

Outcome Session::restartKernel(const Args& args) {
  if (wrongCount(args, 1)) return incorrectUsage();
  ui_.Say("Restarting kernel...");
  auto kernel = jkg_.RestartKernel(args[0]);
  if (!kernel) return kernel.error();
  ui_.Ok();
  ui_.Say("\nThe following kernel was restarted:");
  kernelTable(*kernel);
  ui_.Say("");
  return Recorded({{"restarted", kernelRecord(*kernel)}});
}

Outcome Session::interruptKernel(const Args& args) {
  if (wrongCount(args, 1)) return incorrectUsage();
  ui_.Say("Interrupting kernel...");
  // The call yields only an error or nothing, so the message and the record use the ID as typed.
  if (Error e = jkg_.InterruptKernel(args[0])) return e;
  ui_.Ok();
  ui_.Say("\nKernel %s was interrupted\n", args[0]);
  return Recorded({{"id", args[0]}, {"interrupted", true}});
}

Outcome Session::deleteKernel(const Args& args) {
  if (wrongCount(args, 1)) return incorrectUsage();
  ui_.Say("Deleting kernel...");
  // As with interrupt, no kernel comes back, and the ID as typed is what gets reported.
  if (Error e = jkg_.DeleteKernel(args[0])) return e;
  ui_.Ok();
  ui_.Say("\nKernel %s was deleted\n", args[0]);
  return Recorded({{"id", args[0]}, {"deleted", true}});
}

// The sub-commands, in table order.
std::vector<frame::subcmd> subcommands() {
  // A row holds the word, its summary, the placeholder for its argument and the text on that
  // argument; the last two are empty for words that take none. The counts must agree with the
  // wrongCount calls: "ls" and "specs" take 0, the others 1.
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

Outcome runKernels(const CommandCall& call) {
  ClusterArgs a(call.command);
  ClusterStart start = StartClusterCommand(call, a, kSubcommandStart);
  // On failure no client is built and no sub-command runs. The failure is moved out because start
  // is not used again.
  if (!start) return std::move(start.failure);
  clients::JKG jkg =
      clients::JKGClient({start.endpoint}, call.client,
                         call.context.Environment());
  // The client is declared before the session that refers to it, so it is destroyed after it.
  Session session(call.command, call.ui, jkg);
  // The table holds member pointers and no state of a session, so it is built on the first call
  // and shared by later ones.
  static const SubcommandMembers<Session> kSubcommands = {
      {"ls", &Session::list},
      {"specs", &Session::specs},
      {"get", &Session::get},
      {"create", &Session::createKernel},
      {"delete", &Session::deleteKernel},
      {"restart", &Session::restartKernel},
      {"interrupt", &Session::interruptKernel},
  };
  return RunSubcommand(call, session, kSubcommands, a.Args());
}

constexpr char kName[] = "kernels";

}  // namespace

CommandDeclaration KernelsCommand() {
  // The description and the usage are given as functions, so their text is put together when it is
  // asked for, not when the command is declared.
  return {.name = kName,
          .description =
              [] {
                return util::Format("Interact with kernels on %s cluster",
                                    kServiceName);
              },
          .brief_usage =
              [] { return SubcommandBriefUsage(kName, subcommands(), "\t\t"); },
          .flags = CommonPair,
          .run = runKernels};
}

}  // namespace mc::commands
