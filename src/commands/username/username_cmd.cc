/*
 * Declares the username command and the function that runs it. Showing, setting and erasing are
 * left to RunSettingsCommand, which gets the label and key to show, the message for an erased
 * value and a callback that stores a new name.
 */
#include "commands/username/username_cmd.h"

#include "commands/kit/common.h"
#include "commands/kit/endpoints.h"
#include "commands/kit/settings.h"
#include "frame/plugin/plugin_context.h"
#include "frame/store/plugin_config.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"

namespace mc::commands {

namespace {

Outcome runUsername(const CommandCall& call) {
  frame::UI& ui = call.ui;
  frame::PluginContext& context = call.context;
  return RunSettingsCommand(
      call, {{"Username:", kUsernameKey}}, "Username has been erased.",
      [&](const std::string& name) {
        // This line is printed before the write, while the OK and the confirmation come only after
        // Set has succeeded. A failed write returns its error first, so the output never claims
        // success.
        ui.Say("Registering user '%s'...", frame::EntityNameColor(name));
        // Stored as given, also when empty.
        if (Error e = context.PluginConfig().Set(kUsernameKey, name)) return e;
        ui.Ok();
        ui.Say("Default user name '%s' set.", frame::EntityNameColor(name));
        return Error();
      });
}

constexpr char kName[] = "username";

}  // namespace

CommandDeclaration UsernameCommand() {
  return {
      .name = kName,
      .description =
          [] {
            return util::Format("Set the default username for %s commands.",
                                kServiceName);
          },
      .brief_usage =
          [] {
            // %[1]s and %[2]s refer back to the first two arguments, so one namespace and one
            // command name serve all three synopses.
            return util::Format(
                "qln %s %s\n      Displays current username configuration\n "
                "  qln %[1]s %[2]s --unset\n      Removes username "
                "information\n   qln %[1]s %[2]s USERNAME\n      Sets the "
                "username to the provided value\n\n   USERNAME is the name of "
                "the user to authenticate with, e.g., clsadmin",
                kNamespace, kName);
          },
      .flags =
          [] {
            return std::vector<frame::Flag>{
                {"unset", "Remove username", false}};
          },
      .run = runUsername};
}

}  // namespace mc::commands
