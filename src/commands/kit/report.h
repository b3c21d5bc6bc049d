#ifndef MC_COMMANDS_KIT_REPORT_H_
#define MC_COMMANDS_KIT_REPORT_H_

#include <string>

#include "base/result.h"

namespace mc::frame {
class BasicCommand;
class UI;
}  // namespace mc::frame

// How the commands report a failure: a helper that can fail returns an
// Error, or a Result, carrying the final user-facing text and prints
// nothing for it; the command's run returns it in its Outcome, and the
// command's adapter (declared_command.h) prints that text once with
// ReportFailure, which also sets the exit status. A failure followed by the
// command's usage is an Outcome::UsageFailure, shown by ReportUsageFailure.
// Prompts still print as they ask, so a failed prompt's text is returned
// and printed after the prompt line. Where two failures are shown for one
// run, the caller reports both on purpose and says why where it does.
namespace mc::commands {

// When err is a failure: prints its text with Failed, sets ExitStatus() to
// 1 and returns true.
bool ReportFailure(frame::UI& ui, const Error& err);
template <typename T>
bool ReportFailure(frame::UI& ui, const Result<T>& result) {
  return !result && ReportFailure(ui, result.error());
}

// Reports text with Failed, then says the command's full usage; sets
// ExitStatus() to 1.
void ReportUsageFailure(frame::UI& ui, const frame::BasicCommand& command,
                        const std::string& text);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_REPORT_H_
