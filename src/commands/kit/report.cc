/*
 * Prints a failed run's text and sets the exit status to 1.
 */
#include "commands/kit/report.h"

#include "frame/command/basic_command.h"
#include "frame/command/exit_status.h"
#include "frame/terminal/ui.h"

namespace mc::commands {

bool ReportFailure(frame::UI& ui, const Error& err) {
  if (!err) return false;
  // Passed as an argument, not as the format, so a percent sign in the text prints as it is.
  ui.Failed("%s", err.Text());
  frame::ExitStatus() = 1;
  return true;
}

void ReportUsageFailure(frame::UI& ui, const frame::BasicCommand& command,
                        const std::string& text) {
  ui.Failed("%s", text);
  ui.SayText(command.fullUsage());
  frame::ExitStatus() = 1;
}

}  // namespace mc::commands
