#include "commands/versions/versions_cmd.h"

#include "clients/ambari/ambari.h"
#include "commands/kit/args.h"
#include "commands/kit/common.h"
#include "frame/terminal/ui.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

Error showServiceVersions(frame::UI& ui, const clients::Ambari& ambari) {
  auto stacks = ambari.GetServiceVersions();
  if (!stacks) return stacks.error();
  ui.Ok();
  auto table = ui.Table({"Service Name", "Service Version"});
  for (const auto& item : stacks->Items) {
    for (const auto& version : item.Versions) {
      for (const auto& service : version.Services) {
        const auto& stack = service.StackServices;
        table->Add({util::VisibleValue(stack.DisplayName),
                    util::VisibleValue(stack.ServiceVersion)});
      }
    }
  }
  table->Print();
  return Error();
}

Error showClusterVersion(frame::UI& ui, const clients::Ambari& ambari) {
  auto clusters = ambari.GetClusterInfo();
  if (!clusters) return clusters.error();
  if (clusters->Items.empty()) {
    return Error::Failed(
        "Ambari reports no cluster, so there is no cluster version to show.");
  }
  ui.Ok();
  ui.Say("Combined hadoop spark cluster version: %s",
         util::VisibleValue(clusters->Items.front().Clusters.Version));
  return Error();
}

}  // namespace

std::string VersionsCmd::description() const {
  return util::Format("Get the versions of the services running in %s cluster",
                      kServiceName);
}

std::string VersionsCmd::briefUsage() const {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] [--serviceDetails]",
      kNamespace, Name());
}

std::vector<frame::Flag> VersionsCmd::flags() const {
  return {
      {"user", "A user with authority to get the version information", true},
      {"password", "The password for the selected user", true},
      {"serviceDetails",
       "Provides information about the services installed within the cluster",
       false},
  };
}

void VersionsCmd::Run(frame::UI& ui, frame::Client& client,
                      frame::PluginContext& context,
                      const std::vector<std::string>& args) {
  Result<std::string> endpoint = GetAmbariEndpoint(context);
  if (ReportFailure(ui, endpoint)) return;

  ClusterArgs a(*this);
  bool service_details = false;
  a.parser().Bool(&service_details, "serviceDetails", false,
                  a.Description("serviceDetails"));
  a.ParseOrExit(args);
  if (!a.Args().empty()) {
    ReportUsageFailure(ui, *this, "Incorrect Usage.");
    return;
  }
  if (ReportFailure(ui, a.CompleteCredentials(ui, context))) return;

  client.SetCredentials(a.credentials());
  clients::Ambari ambari = clients::NewAmbari({*endpoint}, client);
  ReportFailure(ui, service_details ? showServiceVersions(ui, ambari)
                                    : showClusterVersion(ui, ambari));
}

}  // namespace mc::commands
