#include "commands/versions/versions_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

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

void VersionsCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                      const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
