#include "commands/spark_status/status_cmd.h"

#include "clients/livy/livy_client.h"
#include "commands/kit/args.h"
#include "commands/kit/common.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/visible.h"

namespace mc::commands {

std::string StatusCmd::description() const {
  return util::Format(
      "Retrieve the status of the Spark job from the %s cluster", kServiceName);
}

std::string StatusCmd::briefUsage() const { return JobIdBriefUsage(Name()); }

std::vector<frame::Flag> StatusCmd::flags() const { return CommonPair(); }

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

void StatusCmd::Run(frame::UI& ui, frame::Client& client,
                    frame::PluginContext& context,
                    const std::vector<std::string>& args) {
  RunJobIdCommand(*this, ui, client, context, args, [&ui](const JobIdCall& c) {
    auto reply = c.livy.GetBatch(c.job_id);
    if (Error e = clients::JudgeBatchCall(reply, c.job_id)) {
      return e;
    }
    ui.Say("Finished contacting endpoint '%s'",
           frame::EntityNameColor(c.endpoint));
    ui.Ok();
    SayBatchDetails(ui, reply.record, true);
    return Error();
  });
}

}  // namespace mc::commands
