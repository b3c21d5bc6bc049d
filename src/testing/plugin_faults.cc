/*
 * Starts the built program through a shell that first takes away its own ability to grow files and
 * then becomes the program.
 */
#include "testing/plugin_faults.h"

#include <cstdlib>

namespace mc::testing {

// XFSZ is ignored because its default action would kill the program at the first write past the
// limit; ignored, the write returns an error instead.
ProcessResult RunPluginWithoutWrites(
    const std::vector<std::string>& args, const std::string& home,
    const std::map<std::string, std::string>& extra_env,
    const std::string& input) {
  // The limit and the ignored signal both survive the exec.
  std::vector<std::string> sh = {
      "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", MC_BINARY_PATH};
  // The binary's path is the script's $0 and these become "$@", so the shell does not split or
  // expand them.
  sh.insert(sh.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = {
      {"HOME", home}, {"QUELLON_HOME", home}, {"PATH", "/usr/bin:/bin"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* v = getenv(name)) env[name] = v;
  }
  for (const auto& [k, v] : extra_env) env[k] = v;
  return RunProcess("/bin/sh", sh, env, input);
}

}  // namespace mc::testing
