#include "commands/kit/cluster_args.h"

namespace mc::commands {

ClusterArgs::ClusterArgs(const frame::BasicCommand& command)
    : flags_(frame::FlagMap(command.flags())),
      parser_(command.Name(), [&command] { command.dumpUsage(); }) {
  InitializeUserNamePasswordArgs(&user_, &password_, kNotSet, flags_, parser_);
}

std::string ClusterArgs::Description(const std::string& name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? std::string() : it->second.Description;
}

Error ClusterArgs::CompleteCredentials(frame::UI& ui,
                                       frame::PluginContext& context) {
  if (Error e = ValidateAndPromptUserNamePasswordArgs(&user_, &password_,
                                                      kNotSet, ui, context)) {
    return e;
  }
  credentials_ = frame::Credentials(user_, password_);
  return Error();
}

}  // namespace mc::commands
