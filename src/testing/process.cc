/*
 * Holds the parts of the process helpers that are the same on each platform: building the
 * environment for a run of the program, and reading a file.
 */
#include "testing/process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mc::testing {

ProcessResult RunPlugin(const std::vector<std::string>& args,
                        const std::string& home,
                        const std::map<std::string, std::string>& extra_env,
                        const std::string& input) {
  std::map<std::string, std::string> env = {
      {"HOME", home}, {"QUELLON_HOME", home}, {"PATH", "/usr/bin:/bin"}};
  // Sanitizer settings of the test run reach the program under test.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* v = getenv(name)) env[name] = v;
  }
  // Later assignments win, so a test can override HOME, PATH or a sanitizer setting taken from
  // this process.
  for (const auto& [k, v] : extra_env) env[k] = v;
  return RunProcess(MC_BINARY_PATH, args, env, input);
}

std::string ReadWholeFile(const std::string& path) {
  // Binary mode keeps line ends as stored. If the file cannot be opened, the insertion below adds
  // nothing and only marks s as failed, so the result is "" just as for an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mc::testing
