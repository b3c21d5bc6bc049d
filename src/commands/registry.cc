/*
 * Builds the command registry from a fixed list of declaration functions on the first call to
 * Commands, and hands out that same registry afterwards. A new command becomes reachable here by
 * including its header and adding its function to the list in build.
 */
#include "commands/registry.h"

#include "commands/endpoint/endpoint_cmd.h"
#include "commands/file_system/file_system_cmd.h"
#include "commands/kernels/kernels_cmd.h"
#include "commands/spark_cancel/cancel_cmd.h"
#include "commands/spark_logs/logs_cmd.h"
#include "commands/spark_logs_cat/cat_cmd.h"
#include "commands/spark_status/status_cmd.h"
#include "commands/spark_statuses/statuses_cmd.h"
#include "commands/spark_submit/submit_cmd.h"
#include "commands/spark_wait/wait_cmd.h"
#include "commands/username/username_cmd.h"
#include "commands/versions/versions_cmd.h"

namespace mc::commands {
namespace {

frame::Registry build() {
  frame::Registry r;
  for (CommandDeclaration (*declare)() :
       {EndpointCommand, FileSystemCommand, KernelsCommand,
        SparkJobCancelCommand, SparkLogsCommand, SparkLogsCatCommand,
        SparkJobStatusCommand, SparkJobStatusesCommand, SparkSubmitCommand,
        SparkJobWaitCommand, UsernameCommand, VersionsCommand}) {
    CommandDeclaration declared = declare();
    r.emplace(declared.name, std::make_unique<DeclaredCommand>(declared));
  }
  return r;
}

}  // namespace

const frame::Registry& Commands() {
  // A function-local static is initialized once even when threads race for it, and the returned
  // reference stays valid until static objects are destroyed at exit.
  static const frame::Registry registry = build();
  return registry;
}

}  // namespace mc::commands
