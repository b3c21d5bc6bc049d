/*
 * Takes a cluster command from its stored gateway to complete credentials, leaving at the first
 * failed step with start.failure set. The gateway is resolved before the options are parsed, so a
 * missing endpoint ends the run whatever the arguments are. Parsing in turn precedes the
 * positional check and the credentials, since both read what it stored in options.
 */
#include "commands/kit/cluster_start.h"

#include "commands/kit/endpoints.h"
#include "commands/kit/report.h"
#include "frame/plugin/plugin_context.h"
#include "frame/rest/client.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"

namespace mc::commands {
namespace {

bool keepsRule(StartRule::Positional rule, size_t count) {
  switch (rule) {
    case StartRule::Positional::kAny:
      return true;
    case StartRule::Positional::kNone:
      return count == 0;
    case StartRule::Positional::kOne:
      return count == 1;
    case StartRule::Positional::kAtLeastOne:
      return count >= 1;
  }
  return true;
}

}  // namespace

ClusterStart StartClusterCommand(const CommandCall& call, ClusterArgs& options,
                                 const StartRule& rule) {
  ClusterStart start;
  using Gateway = StartRule::Gateway;
  Result<std::string> endpoint = rule.gateway == Gateway::kAmbari
                                     ? GetAmbariEndpoint(call.context)
                                     : GetKnoxEndpoint(call.context);
  // Here endpoint already holds Knox's result, which is judged only after Ambari's is known. When
  // Knox alone fails, the check below ends the run with its error.
  if (rule.gateway == Gateway::kKnoxAndAmbari) {
    Result<std::string> ambari = GetAmbariEndpoint(call.context);
    if (!ambari) {
      // The first of two failures is shown here, the second as the run's.
      ReportFailure(call.ui, endpoint);
      start.failure = ambari.error();
      return start;
    }
    start.ambari = *ambari;
  }
  if (!endpoint) {
    start.failure = endpoint.error();
    return start;
  }
  start.endpoint = *endpoint;

  options.ParseOrExit(call.args, frame::OutputModeFromEnvironment(
                                     call.context.Environment()));
  // Checked before the credentials, so wrong arguments never lead to a password prompt. With
  // kJobIdStart (kOne), zero or two arguments end here and one goes on.
  if (!keepsRule(rule.positional, options.Args().size())) {
    start.failure = Outcome::UsageFailure(rule.usage_failure);
    return start;
  }
  if (Error e = options.CompleteCredentials(call.ui, call.context)) {
    start.failure = std::move(e);
    return start;
  }
  // The one hand-over: every client of the run calls through this one,
  // which attaches them where they may go.
  call.client.SetCredentials(options.credentials());
  if (rule.contacting) {
    call.ui.Say("Contacting endpoint '%s'...",
                frame::EntityNameColor(start.endpoint));
  }
  return start;
}

}  // namespace mc::commands
