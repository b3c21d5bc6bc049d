#ifndef MC_COMMANDS_KIT_CLUSTER_ARGS_H_
#define MC_COMMANDS_KIT_CLUSTER_ARGS_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/kit/credentials.h"
#include "frame/command/basic_command.h"
#include "frame/command/flags.h"
#include "frame/command/output.h"
#include "frame/http/credentials.h"

namespace mc::commands {

// The option parser of a cluster command, with the user and password
// options every one of them has. The parser and the command's own options
// are made when first needed, which for a start (cluster_start.h) is after
// the gateway is known: a start that fails there builds none of them.
class ClusterArgs {
 public:
  // Registers the command's own options on a.parser().
  using OwnOptions = std::function<void(ClusterArgs& a)>;

  // A parser named after the command, its help hook the command's usage,
  // with the user and password options and then the command's own.
  explicit ClusterArgs(const frame::BasicCommand& command,
                       OwnOptions own = nullptr);
  ClusterArgs(const ClusterArgs&) = delete;
  ClusterArgs& operator=(const ClusterArgs&) = delete;

  frame::FlagSet& parser();
  // The description of one of the command's options.
  std::string Description(const std::string& name);

  void ParseOrExit(const std::vector<std::string>& args) {
    parser().ParseOrExit(args);
  }
  // The same, a failure reported as MC_OUTPUT says.
  void ParseOrExit(const std::vector<std::string>& args,
                   frame::OutputMode mode) {
    if (mode == frame::OutputMode::kJSON) {
      const frame::BasicCommand& command = command_;
      parser().ReportFailuresAsRecord(
          [&command] { command.dumpUsageToStderr(); });
    }
    parser().ParseOrExit(args);
  }
  const std::vector<std::string>& Args() { return parser().Args(); }

  // ValidateAndPromptUserNamePasswordArgs on the two options.
  Error CompleteCredentials(frame::UI& ui, frame::PluginContext& context);

  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // Made by CompleteCredentials; the start hands them to the run's REST
  // client.
  const frame::Credentials& credentials() const { return credentials_; }

 private:
  const frame::BasicCommand& command_;
  OwnOptions own_;
  std::optional<std::map<std::string, frame::Flag>> flags_;
  std::optional<frame::FlagSet> parser_;
  std::string user_ = kNotSet;
  std::string password_ = kNotSet;
  frame::Credentials credentials_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_CLUSTER_ARGS_H_
