/*
 * Builds a cluster command's option parser on first use and completes the user and password bound
 * to it. Parsing must come before CompleteCredentials, because that step takes a value still equal
 * to kNotSet as an option that was not given. parser() and Description share flags_, filled by
 * whichever runs first.
 */
#include "commands/kit/cluster_args.h"

#include <utility>

namespace mc::commands {

ClusterArgs::ClusterArgs(const frame::BasicCommand& command, OwnOptions own)
    : command_(command), own_(std::move(own)) {}

frame::FlagSet& ClusterArgs::parser() {
  if (parser_) return *parser_;
  const frame::BasicCommand& command = command_;
  parser_.emplace(command.Name(), [&command] { command.dumpUsage(); });
  if (!flags_) flags_ = frame::FlagMap(command.flags());
  InitializeUserNamePasswordArgs(&user_, &password_, kNotSet, *flags_,
                                 *parser_);
  // Runs with parser_ already filled, so the callback's own call of parser() returns early instead
  // of recursing.
  if (own_) own_(*this);
  return *parser_;
}

std::string ClusterArgs::Description(const std::string& name) {
  if (!flags_) flags_ = frame::FlagMap(command_.flags());
  auto it = flags_->find(name);
  return it == flags_->end() ? std::string() : it->second.Description;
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
