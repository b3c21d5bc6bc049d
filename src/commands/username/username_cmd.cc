#include "commands/username/username_cmd.h"

#include "commands/kit/args.h"
#include "commands/kit/common.h"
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
  RunSettingsCommand(
      *this, ui, context, args, {{"Username:", kUsernameKey}},
      "Username has been erased.", [&](const std::string& name) {
        ui.Say("Registering user '%s'...", frame::EntityNameColor(name));
        // Stored as given, also when empty.
        if (Error e = context.PluginConfig().Set(kUsernameKey, name)) return e;
        ui.Ok();
        ui.Say("Default user name '%s' set.", frame::EntityNameColor(name));
        return Error();
      });
}

}  // namespace mc::commands
