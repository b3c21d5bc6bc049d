#include "commands/kit/declared_command.h"

#include "commands/kit/report.h"
#include "frame/command/exit_status.h"
#include "frame/terminal/ui.h"

namespace mc::commands {

void DeclaredCommand::Run(frame::UI& ui, frame::Client& client,
                          frame::PluginContext& context,
                          const std::vector<std::string>& args) {
  Outcome outcome = declaration_.run({*this, ui, client, context, args});
  if (outcome.error) {
    if (outcome.with_usage) {
      ReportUsageFailure(ui, *this, outcome.error.Text());
    } else {
      ReportFailure(ui, outcome.error);
    }
    return;
  }
  if (outcome.show) outcome.show(ui);
  if (outcome.status != 0) frame::ExitStatus() = outcome.status;
}

}  // namespace mc::commands
