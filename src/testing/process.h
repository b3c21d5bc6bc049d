#ifndef MC_TESTING_PROCESS_H_
#define MC_TESTING_PROCESS_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mc::testing {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs a program with exactly the given environment and standard input
// (closed after the text), collecting both output streams.
ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& input = "");

// Runs the built marlow-compute with args, HOME and QUELLON_HOME pointing at
// home, and extra variables added.
ProcessResult RunPlugin(const std::vector<std::string>& args,
                        const std::string& home,
                        const std::map<std::string, std::string>& extra_env = {},
                        const std::string& input = "");

// The whole content of a file, or the empty text when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Creates a new folder named prefix followed by six random characters and
// returns its path; throws when it cannot.
std::string MakeUniqueFolder(const std::string& prefix);

// Sets or removes a variable of this process's environment (as read by
// frame::ProcessEnvironment).
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// A fresh folder below the system's temporary folder, removed with its
// contents on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#ifdef _WIN32
// A program started in a console of its own, with its output collected, so
// that Control C pressed there reaches it and no other process. A helper
// holds the console: this test program started again, which the test's
// static set-up turns into the helper before any test runs.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::string& program,
                 const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env);
  // Presses Control C and waits when still running.
  ~ConsoleProcess();
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  // Control C, pressed once in the program's console.
  void PressControlC();
  // What the program has written to standard output so far.
  std::string OutputSoFar() const;
  // Waits for the end; the exit status is the program's.
  ProcessResult Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
#endif

}  // namespace mc::testing

#endif  // MC_TESTING_PROCESS_H_
