/*
 * Shows either the cluster's version or the name and version of each service, both read from
 * Ambari. runVersions parses the options, lets StartClusterCommand prepare the connection and then
 * makes one of the two queries. Each query returns an Answer that pairs the data with two
 * functions, one printing it as text and one building a JSON record.
 */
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

// Each service's name and version, as Ambari lists them.
using Services = std::vector<std::pair<std::string, std::string>>;

// Names and versions come from the server, so control characters are made visible before they
// reach the terminal.
void sayServices(frame::UI& ui, const Services& services) {
  ui.Ok();
  auto table = ui.Table({"Service Name", "Service Version"});
  for (const auto& [name, version] : services) {
    table->Add({util::VisibleValue(name), util::VisibleValue(version)});
  }
  table->Print();
}

// The record keeps the values as received; the escaping for the terminal belongs to sayServices
// alone.
nlohmann::ordered_json servicesRecord(const Services& services) {
  // Created explicitly as an array, so that an empty list gives [] and not null.
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const auto& [name, version] : services) {
    listed.push_back({{"name", name}, {"version", version}});
  }
  return {{"services", std::move(listed)}};
}

// Flattens stacks, their versions and their services into one list. Order and duplicates are kept:
// two stacks of two services each give four rows.
Outcome serviceVersions(const clients::Ambari& ambari) {
  auto stacks = ambari.GetServiceVersions();
  if (!stacks) return stacks.error();
  Services services;
  for (const auto& item : stacks->Items) {
    for (const auto& version : item.Versions) {
      for (const auto& service : version.Services) {
        const auto& stack = service.StackServices;
        services.emplace_back(stack.DisplayName, stack.ServiceVersion);
      }
    }
  }
  return Answer(std::move(services), sayServices, servicesRecord);
}

void sayClusterVersion(frame::UI& ui, const std::string& version) {
  ui.Ok();
  ui.Say("Combined hadoop spark cluster version: %s",
         util::VisibleValue(version));
}

nlohmann::ordered_json clusterVersionRecord(const std::string& version) {
  return {{"clusterVersion", version}};
}

Outcome clusterVersion(const clients::Ambari& ambari) {
  auto clusters = ambari.GetClusterInfo();
  if (!clusters) return clusters.error();
  // This check has to come before front(), which is undefined on an empty vector.
  if (clusters->Items.empty()) {
    return Error::Failed(
        "Ambari reports no cluster, so there is no cluster version to show.");
  }
  // When Ambari lists several clusters, only the first one's version is shown.
  return Answer(clusters->Items.front().Clusters.Version, sayClusterVersion,
                clusterVersionRecord);
}

// No positional argument.
constexpr StartRule kVersionsStart{StartRule::Gateway::kAmbari,
                                   StartRule::Positional::kNone,
                                   "Incorrect Usage.", false};

Outcome runVersions(const CommandCall& call) {
  bool service_details = false;
  // The parser writes through the pointer to service_details, so that variable must outlive the
  // parsing; it is read only once the start has succeeded.
  ClusterArgs a(call.command, [&](ClusterArgs& opts) {
    opts.parser().Bool(&service_details, "serviceDetails", false,
                       opts.Description("serviceDetails"));
  });
  ClusterStart start = StartClusterCommand(call, a, kVersionsStart);
  // A failed start ends the command here, before a client is made, so Ambari is not queried.
  if (!start) return std::move(start.failure);

  clients::Ambari ambari =
      clients::NewAmbari({start.endpoint}, call.client);
  return service_details ? serviceVersions(ambari) : clusterVersion(ambari);
}

constexpr char kName[] = "versions";

}  // namespace

CommandDeclaration VersionsCommand() {
  return {
      .name = kName,
      .description =
          [] {
            return util::Format(
                "Get the versions of the services running in %s cluster",
                kServiceName);
          },
      .brief_usage =
          [] {
            return util::Format(
                "qln %s %s [--user <user>] [--password <password>] "
                "[--serviceDetails]",
                kNamespace, kName);
          },
      .flags =
          [] {
            // The last field tells whether the option takes a value. The name serviceDetails must
            // match the one in runVersions, which looks up its description by that name.
            return std::vector<frame::Flag>{
                {"user", "A user with authority to get the version information",
                 true},
                {"password", "The password for the selected user", true},
                {"serviceDetails",
                 "Provides information about the services installed within "
                 "the cluster",
                 false},
            };
          },
      .run = runVersions};
}

}  // namespace mc::commands
