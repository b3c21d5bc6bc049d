#include "commands/username/username_cmd.h"

#include "commands/args/args.h"
#include "commands/common.h"
#include "frame/command/exit_status.h"
#include "frame/command/flags.h"
#include "frame/command/usage.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"

namespace mc::commands {

std::string UsernameCmd::description() const {
  return util::Format("Set the default username for %s commands.",
                      kServiceName);
}

std::string UsernameCmd::briefUsage() const {
  return util::Format(
      "qln %s %s\n      Displays current username configuration\n   qln %[1]s "
      "%[2]s --unset\n      Removes username information\n   qln %[1]s %[2]s "
      "USERNAME\n      Sets the username to the provided value\n\n   USERNAME "
      "is the name of the user to authenticate with, e.g., clsadmin",
      kNamespace, Name());
}

std::vector<frame::Flag> UsernameCmd::flags() const {
  return {{"unset", "Remove username", false}};
}

void UsernameCmd::Run(frame::UI& ui, frame::Client&,
                      frame::PluginContext& context,
                      const std::vector<std::string>& args) {
  auto flag_map = frame::FlagMap(flags());
  frame::FlagSet parser(Name(), [this] { dumpUsage(); });
  bool unset = false;
  parser.Bool(&unset, "unset", false, flag_map["unset"].Description);
  parser.ParseOrExit(args);

  // A store write that fails is reported, never followed by OK.
  frame::PluginConfig& config = context.PluginConfig();
  if (unset) {
    if (ReportFailure(ui, config.Erase(kUsernameKey))) return;
    ui.Ok();
    ui.Say("Username has been erased.");
    return;
  }

  const std::vector<std::string>& positional = parser.Args();
  if (positional.empty()) {
    auto table = ui.Table({"", ""});
    table->Add({"Username:",
                config.GetStringWithDefault(kUsernameKey, "No value set").value});
    ui.Ok();
    table->Print();
    return;
  }
  if (positional.size() > 1) {
    ui.Say("Incorrect Usage.\n%s", fullUsage());
    frame::ExitStatus() = 1;
    return;
  }

  const std::string& name = positional[0];
  ui.Say("Registering user '%s'...", frame::EntityNameColor(name));
  if (ReportFailure(ui, config.Set(kUsernameKey, name))) return;
  ui.Ok();
  ui.Say("Default user name '%s' set.", frame::EntityNameColor(name));
}

}  // namespace mc::commands
