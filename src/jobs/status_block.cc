#include "jobs/status_block.h"

#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/visible.h"

namespace mc::jobs {

// Everything shown here is Livy's, or written by the job itself (its log
// lines): its control characters are made visible before it is coloured.
void SayBatchDetails(frame::UI& ui, const models::Batch& batch, bool with_log) {
  auto value = [](std::string_view text) {
    return frame::EntityNameColor(util::VisibleValue(text));
  };
  ui.Say("App ID '%s'", value(batch.AppId));
  ui.Say("State '%s'", value(batch.State));
  for (const auto& [name, detail] : batch.AppInfo) {
    ui.Say("App Info '%s' = '%s'", value(name),
           value(models::DetailText(detail)));
  }
  if (with_log) {
    std::string lines;
    for (size_t i = 0; i < batch.Log.size(); ++i) {
      if (i > 0) lines += '\n';
      lines += batch.Log[i];
    }
    ui.Say("Log lines '%s'", frame::EntityNameColor(util::VisibleText(lines)));
  }
}

}  // namespace mc::jobs
