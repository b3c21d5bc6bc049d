#include "commands/kit/common.h"

#include "commands/kit/args.h"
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

void RunJobIdCommand(const frame::BasicCommand& cmd, frame::UI& ui,
                     frame::Client& client, frame::PluginContext& context,
                     const std::vector<std::string>& args,
                     const std::function<Error(const JobIdCall&)>& call) {
  Result<std::string> endpoint = GetKnoxEndpoint(context);
  if (ReportFailure(ui, endpoint)) return;
  ClusterArgs options(cmd);
  options.ParseOrExit(args);
  if (options.Args().size() != 1) {
    ReportUsageFailure(
        ui, cmd,
        "Expected arguments missing.\nPlease provide the JOB-ID argument.");
    return;
  }
  if (ReportFailure(ui, options.CompleteCredentials(ui, context))) return;
  ui.Say("Contacting endpoint '%s'...", frame::EntityNameColor(*endpoint));
  client.SetCredentials(options.credentials());
  clients::Livy livy(client, *endpoint);
  ReportFailure(ui, call({livy, *endpoint, options.Args()[0]}));
}

}  // namespace mc::commands
