/*
 * Runs a declared command and turns its Outcome into text, a JSON record and an exit status. The
 * outcome is sorted in a fixed order: streamed first, then failed, then successful. A failure is
 * told as text in both output modes, with JSON adding an error record, while a success gives
 * either the record or the text.
 */
#include "commands/kit/declared_command.h"

#include "commands/kit/report.h"
#include "frame/command/exit_status.h"
#include "frame/command/output.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/ui.h"

namespace mc::commands {

void DeclaredCommand::Run(frame::UI& ui, frame::Client& client,
                          frame::PluginContext& context,
                          const std::vector<std::string>& args) {
  const bool json =
      frame::OutputModeFromEnvironment(context.Environment()) ==
      frame::OutputMode::kJSON;
  Outcome outcome = declaration_.run({*this, ui, client, context, args});
  // Leaves before show, record and status are looked at, since the run has written its answer
  // itself.
  if (outcome.streamed) {
    if (outcome.error && json) {
      frame::WriteRecord(
          frame::ErrorRecord(outcome.error, outcome.failure_facts));
    }
    return;
  }
  if (outcome.error) {
    if (outcome.with_usage) {
      ReportUsageFailure(ui, *this, outcome.error.Text());
    } else {
      ReportFailure(ui, outcome.error);
    }
    if (json) {
      frame::WriteRecord(
          frame::ErrorRecord(outcome.error, outcome.failure_facts));
    }
    return;
  }
  // A success without a record function still writes an empty object, so a JSON reader gets a
  // record.
  if (json) {
    // The texts would only repeat the record.
    frame::WriteRecord(outcome.record ? outcome.record()
                                      : nlohmann::ordered_json::object());
  } else if (outcome.show) {
    outcome.show(ui);
  }
  // Zero is not written, so a status set earlier stays as it is.
  if (outcome.status != 0) frame::ExitStatus() = outcome.status;
}

}  // namespace mc::commands
