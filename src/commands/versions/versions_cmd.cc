#include "commands/versions/versions_cmd.h"

#include <utility>
#include <vector>

#include "clients/ambari/ambari.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "frame/terminal/ui.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

Outcome serviceVersions(const clients::Ambari& ambari) {
  auto stacks = ambari.GetServiceVersions();
  if (!stacks) return stacks.error();
  Outcome done;
  std::vector<std::pair<std::string, std::string>> services;
  nlohmann::ordered_json& listed = done.record["services"];
  listed = nlohmann::ordered_json::array();
  for (const auto& item : stacks->Items) {
    for (const auto& version : item.Versions) {
      for (const auto& service : version.Services) {
        const auto& stack = service.StackServices;
        services.emplace_back(stack.DisplayName, stack.ServiceVersion);
        listed.push_back(
            {{"name", stack.DisplayName}, {"version", stack.ServiceVersion}});
      }
    }
  }
  done.show = [services = std::move(services)](frame::UI& ui) {
    ui.Ok();
    auto table = ui.Table({"Service Name", "Service Version"});
    for (const auto& [name, version] : services) {
      table->Add({util::VisibleValue(name), util::VisibleValue(version)});
    }
    table->Print();
  };
  return done;
}

Outcome clusterVersion(const clients::Ambari& ambari) {
  auto clusters = ambari.GetClusterInfo();
  if (!clusters) return clusters.error();
  if (clusters->Items.empty()) {
    return Error::Failed(
        "Ambari reports no cluster, so there is no cluster version to show.");
  }
  Outcome done;
  const std::string version = clusters->Items.front().Clusters.Version;
  done.record["clusterVersion"] = version;
  done.show = [version](frame::UI& ui) {
    ui.Ok();
    ui.Say("Combined hadoop spark cluster version: %s",
           util::VisibleValue(version));
  };
  return done;
}

// No positional argument.
constexpr StartRule kVersionsStart{StartRule::Gateway::kAmbari,
                                   StartRule::Positional::kNone,
                                   "Incorrect Usage.", false};

Outcome runVersions(const CommandCall& call) {
  ClusterArgs a(call.command);
  bool service_details = false;
  a.parser().Bool(&service_details, "serviceDetails", false,
                  a.Description("serviceDetails"));
  ClusterStart start = StartClusterCommand(call, a, kVersionsStart);
  if (!start) return std::move(start.failure);

  clients::Ambari ambari =
      clients::NewAmbari({start.endpoint, a.credentials()}, call.client);
  return service_details ? serviceVersions(ambari) : clusterVersion(ambari);
}

constexpr char kName[] = "versions";

}  // namespace

CommandSpec VersionsCommand() {
  return {
      .name = kName,
      .texts =
          [] {
            return CommandTexts{
                util::Format(
                    "Get the versions of the services running in %s cluster",
                    kServiceName),
                util::Format("qln %s %s [--user <user>] [--password "
                             "<password>] [--serviceDetails]",
                             kNamespace, kName),
                {
                    {"user",
                     "A user with authority to get the version information",
                     true},
                    {"password", "The password for the selected user", true},
                    {"serviceDetails",
                     "Provides information about the services installed "
                     "within the cluster",
                     false},
                }};
          },
      .run = runVersions};
}

}  // namespace mc::commands
