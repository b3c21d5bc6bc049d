#ifndef MC_COMMANDS_KIT_CLUSTER_ARGS_H_
#define MC_COMMANDS_KIT_CLUSTER_ARGS_H_

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/kit/credentials.h"
#include "frame/command/basic_command.h"
#include "frame/command/flags.h"
#include "frame/http/credentials.h"

namespace mc::commands {

// The option parser of a cluster command, with the user and password
// options every one of them has. The command registers its own options on
// parser() before StartClusterCommand (cluster_start.h) parses them.
class ClusterArgs {
 public:
  // A parser named after the command, its help hook the command's usage,
  // with the user and password options registered.
  explicit ClusterArgs(const frame::BasicCommand& command);
  ClusterArgs(const ClusterArgs&) = delete;
  ClusterArgs& operator=(const ClusterArgs&) = delete;

  frame::FlagSet& parser() { return parser_; }
  // The description of one of the command's options.
  std::string Description(const std::string& name) const;

  void ParseOrExit(const std::vector<std::string>& args) {
    parser_.ParseOrExit(args);
  }
  const std::vector<std::string>& Args() const { return parser_.Args(); }

  // ValidateAndPromptUserNamePasswordArgs on the two options.
  Error CompleteCredentials(frame::UI& ui, frame::PluginContext& context);

  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // Made by CompleteCredentials, for every client of the run.
  const frame::Credentials& credentials() const { return credentials_; }

 private:
  std::map<std::string, frame::Flag> flags_;
  frame::FlagSet parser_;
  std::string user_ = kNotSet;
  std::string password_ = kNotSet;
  frame::Credentials credentials_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_CLUSTER_ARGS_H_
