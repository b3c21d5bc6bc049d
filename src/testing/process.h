#ifndef MC_TESTING_PROCESS_H_
#define MC_TESTING_PROCESS_H_

#include <map>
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

}  // namespace mc::testing

#endif  // MC_TESTING_PROCESS_H_
