#ifndef MC_COMMANDS_SPARK_SUBMIT_SUBMIT_CMD_H_
#define MC_COMMANDS_SPARK_SUBMIT_SUBMIT_CMD_H_

#include <string>
#include <vector>

#include "commands/kit/declared_command.h"
#include "models/livy.h"

namespace mc::commands {

// spark-submit: stages a job's files when asked, submits it to Livy and
// waits for its application ID unless asynchronous.
CommandDeclaration SparkSubmitCommand();

// The command line that repeats a submission whose files were staged:
// "qln <namespace> spark-submit", the options of the request, then FILE.
// A password is shown as the placeholder "<YOUR PASSWORD HERE>". Values a
// POSIX shell would read differently are single-quoted.
std::string RepeatCommandLine(const std::string& user,
                              const std::string& password,
                              const models::SparkSubmitRequest& request,
                              bool asynchronous);

// A value as a POSIX shell must be given it: unchanged when made only of
// letters, digits and "-_./:=@%+,", else in single quotes.
std::string ShellQuote(const std::string& value);

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_SUBMIT_SUBMIT_CMD_H_
