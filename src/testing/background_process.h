#ifndef MC_TESTING_BACKGROUND_PROCESS_H_
#define MC_TESTING_BACKGROUND_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

// A program left running while the test acts on it (signals, waits). POSIX
// only: the tests that include this are built only there.
namespace mc::testing {

// Starts args[0] with args and exactly the environment env ("NAME=value"
// texts) and returns at once. Standard input reads nothing; standard output
// goes to out_file, created or emptied, or nowhere when it is empty;
// standard error is this process's. The process ID, or -1 when it did not
// start.
pid_t StartProcess(const std::vector<std::string>& args,
                   const std::vector<std::string>& env,
                   const std::string& out_file = "");

// The whole environment of the program started in the plug-in home `home`:
// HOME and QUELLON_HOME there, no colours, the test authority trusted, and
// the sanitizers' options of this process, so that it reports to the same
// place.
std::vector<std::string> PluginEnvironment(const std::string& home);

}  // namespace mc::testing

#endif  // MC_TESTING_BACKGROUND_PROCESS_H_
