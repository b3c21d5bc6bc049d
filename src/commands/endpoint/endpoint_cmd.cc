#include "commands/endpoint/endpoint_cmd.h"

#include "commands/common.h"
#include "util/format.h"

namespace mc::commands {

std::string EndpointCmd::description() const {
  return "Set the server endpoint";
}

std::string EndpointCmd::briefUsage() const { return EndpointBriefUsage(); }

std::vector<frame::Flag> EndpointCmd::flags() const {
  return {{"unset", "Remove all endpoint information", false}};
}

void EndpointCmd::Run(frame::UI& ui, frame::Client&, frame::PluginContext&,
                      const std::vector<std::string>& args) {
  RunNotAvailable(*this, ui, args);
}

}  // namespace mc::commands
