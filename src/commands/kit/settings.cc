/*
 * Takes one settings command from its arguments to an Outcome: it parses the switch, then erases,
 * shows or sets, or refuses extra arguments. What a success shows is left to closures in the
 * Outcome, which run after this function has returned. They hold copies of what they need, except
 * the plugin config, which is held by reference and must outlive them. The record closure reads
 * the config when it is called, so it gives the state after the write.
 */
#include "commands/kit/settings.h"

#include <utility>

#include "frame/command/flags.h"
#include "frame/command/output.h"
#include "frame/plugin/plugin_context.h"
#include "frame/store/plugin_config.h"
#include "frame/terminal/ui.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

struct Setting {
  std::string label, key, value;
};
using Settings = std::vector<Setting>;

void saySettings(frame::UI& ui, const Settings& settings) {
  auto table = ui.Table({"", ""});
  for (const Setting& s : settings) {
    table->Add({s.label, util::VisibleValue(s.value)});
  }
  ui.Ok();
  table->Print();
}

}  // namespace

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
  // Has to come before ParseOrExit, which may end the process: in JSON mode a parse failure is
  // then reported as a record, with the usage on stderr.
  if (frame::OutputModeFromEnvironment(call.context.Environment()) ==
      frame::OutputMode::kJSON) {
    parser.ReportFailuresAsRecord([&command] { command.dumpUsageToStderr(); });
  }
  parser.ParseOrExit(call.args);

  frame::PluginConfig& config = call.context.PluginConfig();
  // The settings in force once the run is over, null where none is set.
  // Made when the record is asked for, after the run: it holds its own rows.
  auto inForce = [rows, &config] {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (const SettingsRow& row : rows) {
      auto stored = config.GetString(row.key);
      // A failed read and an empty value both become null, so the record has a field for every
      // row, set or not.
      record[row.key] = stored.error || stored.value.empty()
                            ? nlohmann::ordered_json(nullptr)
                            : nlohmann::ordered_json(stored.value);
    }
    return record;
  };
  if (unset) {
    Error first;
    // A failed erase does not stop the loop: the remaining keys are still tried, and the first
    // failure is the one returned.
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
    done.record = inForce;
    return done;
  }
  const std::vector<std::string>& positional = parser.Args();
  if (positional.empty()) {
    Settings settings;
    for (const SettingsRow& row : rows) {
      // Read back from the settings file, which may have been edited.
      settings.push_back(
          {row.label, row.key,
           config.GetStringWithDefault(row.key, "No value set").value});
    }
    Outcome shown;
    shown.show = [settings = std::move(settings)](frame::UI& ui) {
      saySettings(ui, settings);
    };
    shown.record = inForce;
    return shown;
  }
  // The usage is printed here at once, so this Outcome carries a status and a record but no show.
  if (positional.size() > 1) {
    ui.Say("Incorrect Usage.\n%s", command.fullUsage());
    Outcome wrong;
    wrong.status = 1;
    wrong.record = [] {
      return frame::ErrorRecord(Error::Failed("Incorrect Usage."));
    };
    return wrong;
  }
  Outcome done = set(positional[0]);
  if (!done.error && !done.record) done.record = inForce;
  return done;
}

}  // namespace mc::commands
