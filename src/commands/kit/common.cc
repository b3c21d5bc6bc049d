#include "commands/kit/common.h"

#include "commands/kit/args.h"
#include "frame/command/exit_status.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"

namespace mc::commands {

std::vector<frame::Flag> CommonPair() {
  return {
      {"user", "A user with authority to access the cluster", true},
      {"password", "A password for the cluster user", true},
  };
}

std::string JobIdBriefUsage(const std::string& name) {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] JOB-ID \n   JOB-ID "
      "is the identifier for the job. This value is returned from %s, %s or "
      "%s",
      kNamespace, name, "spark-submit", "spark-job-status",
      "spark-job-statuses");
}

std::string EndpointBriefUsage() {
  return util::Format(
             "qln %s %s\n      Displays current endpoint configuration\n   "
             "qln %[1]s %[2]s ENDPOINT_URI\n      Sets endpoint to provided "
             "value\n   qln %[1]s %[2]s --unset\n      Removes all endpoint "
             "information\n\n   ENDPOINT_URI is the URI of the endpoint "
             "without a port number, e.g.) ",
             kNamespace, "endpoint") +
         kEndpointExample;
}

std::optional<clients::Livy> StartJobIdCommand(
    const frame::BasicCommand& cmd, frame::UI& ui, frame::Client& client,
    frame::PluginContext& context, const std::vector<std::string>& args,
    std::string* endpoint, std::string* job_id) {
  *endpoint = GetKnoxEndpoint(ui, context);
  if (frame::ExitStatus() != 0) return std::nullopt;
  ClusterArgs options(cmd);
  options.ParseOrExit(args);
  if (options.Args().size() != 1) {
    ui.Failed("Expected arguments missing.\nPlease provide the JOB-ID argument.");
    ui.Say("%s", cmd.fullUsage());
    frame::ExitStatus() = 1;
    return std::nullopt;
  }
  *job_id = options.Args()[0];
  if (options.CompleteCredentials(ui, context)) return std::nullopt;
  ui.Say("Contacting endpoint '%s'...", frame::EntityNameColor(*endpoint));
  return std::optional<clients::Livy>(std::in_place, client, *endpoint,
                                      options.credentials());
}

}  // namespace mc::commands
