#include "commands/kit/settings.h"

#include <utility>

#include "frame/command/flags.h"
#include "frame/plugin/plugin_context.h"
#include "frame/store/plugin_config.h"
#include "frame/terminal/ui.h"
#include "util/visible.h"

namespace mc::commands {

Outcome RunSettingsCommand(
    const CommandCall& call, const std::vector<SettingsRow>& rows,
    const std::string& erased,
    const std::function<Error(const std::string&)>& set) {
  const frame::BasicCommand& command = call.command;
  frame::UI& ui = call.ui;
  auto flag_map = frame::FlagMap(command.flags());
  frame::FlagSet parser(command.Name(), [&command] { command.dumpUsage(); });
  bool unset = false;
  parser.Bool(&unset, "unset", false, flag_map["unset"].Description);
  parser.ParseOrExit(call.args);

  frame::PluginConfig& config = call.context.PluginConfig();
  if (unset) {
    Error first;
    for (const SettingsRow& row : rows) {
      Error e = config.Erase(row.key);
      if (e && !first) first = e;
    }
    if (first) return first;
    Outcome done;
    done.show = [erased](frame::UI& ui) {
      ui.Ok();
      ui.Say("%s", erased);
    };
    return done;
  }
  const std::vector<std::string>& positional = parser.Args();
  if (positional.empty()) {
    Outcome done;
    std::vector<std::pair<std::string, std::string>> shown;
    for (const SettingsRow& row : rows) {
      // Read back from the settings file, which may have been edited.
      std::string value =
          config.GetStringWithDefault(row.key, "No value set").value;
      done.record[row.key] = value;
      shown.emplace_back(row.label, util::VisibleValue(value));
    }
    done.show = [shown = std::move(shown)](frame::UI& ui) {
      auto table = ui.Table({"", ""});
      for (const auto& [label, value] : shown) table->Add({label, value});
      ui.Ok();
      table->Print();
    };
    return done;
  }
  if (positional.size() > 1) {
    ui.Say("Incorrect Usage.\n%s", command.fullUsage());
    Outcome wrong;
    wrong.status = 1;
    return wrong;
  }
  return set(positional[0]);
}

}  // namespace mc::commands
