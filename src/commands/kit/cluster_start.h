#ifndef MC_COMMANDS_KIT_CLUSTER_START_H_
#define MC_COMMANDS_KIT_CLUSTER_START_H_

#include <string>

#include "commands/kit/cluster_args.h"
#include "commands/kit/declared_command.h"

namespace mc::commands {

// How a cluster command starts: the gateway it needs, the positional
// arguments it takes, and whether it says at once which endpoint it
// contacts.
struct StartRule {
  enum class Gateway {
    kKnox,
    kAmbari,
    // Both resolved before stopping, and both failures shown: spark-submit
    // stages its files through Ambari's and submits through Knox's.
    kKnoxAndAmbari,
  };
  enum class Positional { kAny, kNone, kOne, kAtLeastOne };

  Gateway gateway = Gateway::kKnox;
  Positional positional = Positional::kAny;
  // The failure when the positional arguments break the rule; the command's
  // usage follows it.
  const char* usage_failure = "";
  // Says "Contacting endpoint '<gateway>'..." once the credentials are
  // complete.
  bool contacting = false;
};

// The start of spark-job-status, spark-job-cancel and spark-job-wait.
inline constexpr StartRule kJobIdStart{
    StartRule::Gateway::kKnox, StartRule::Positional::kOne,
    "Expected arguments missing.\nPlease provide the JOB-ID argument.", true};

// The start that went well, or the outcome that ends the run.
struct ClusterStart {
  explicit operator bool() const { return !failure.error; }

  Outcome failure;
  // The Knox gateway, or Ambari's with Gateway::kAmbari.
  std::string endpoint;
  // Ambari's with Gateway::kKnoxAndAmbari.
  std::string ambari;
};

// The start every cluster command shares, in this order: resolves the
// gateway, parses the options (exit status 2 on failure or help), checks
// the positional arguments, completes the credentials and hands them to
// the run's REST client, and says "Contacting endpoint" when the rule asks.
// The positional arguments are then options'.
ClusterStart StartClusterCommand(const CommandCall& call, ClusterArgs& options,
                                 const StartRule& rule);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_CLUSTER_START_H_
