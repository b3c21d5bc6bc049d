/*
 * Gives tests a private home for the program and a way to capture this process's own standard
 * error. SetStore prepares the store file, Run or RunWithoutWrites starts the program with that
 * home, and StoreText shows what the store holds afterwards. CapturedStderr works on descriptor 2
 * itself, saving the old target in saved_ and putting it back once.
 */
#include "testing/plugin_home.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mc::testing {

std::string PluginHome::StorePath() const {
  return path() + "/.quellon/plugins/marlow-compute/config.json";
}

std::string PluginHome::StoreText() const { return ReadWholeFile(StorePath()); }

void PluginHome::SetStore(const std::string& json) const {
  std::filesystem::create_directories(
      std::filesystem::path(StorePath()).parent_path());
  // The stream is a temporary, so the text is flushed and the file closed by the end of this
  // statement, before a following run reads it.
  std::ofstream(StorePath(), std::ios::binary | std::ios::trunc) << json;
}

ProcessResult PluginHome::Run(
    const std::vector<std::string>& args, const std::string& input,
    const std::map<std::string, std::string>& env) const {
  std::map<std::string, std::string> all = {{"QUELLON_COLOR", "false"}};
  // Copied over the default, so a test can turn colours on again. RunPlugin applies the result
  // over its own variables in the same way, so even HOME can be replaced here.
  for (const auto& [k, v] : env) all[k] = v;
  return RunPlugin(args, path(), all, input);
}

ProcessResult PluginHome::RunWithoutWrites(const std::vector<std::string>& args,
                                           const std::string& input) const {
  // The limit and the ignored signal both survive the exec.
  std::vector<std::string> sh = {
      "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", MC_BINARY_PATH};
  // These follow the binary's path, which the script sees as $0, and reach the program unchanged
  // through "$@".
  sh.insert(sh.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = {{"HOME", path()},
                                            {"QUELLON_HOME", path()},
                                            {"QUELLON_COLOR", "false"},
                                            {"PATH", "/usr/bin:/bin"}};
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* v = getenv(name)) env[name] = v;
  }
  return RunProcess("/bin/sh", sh, env, input);
}

CapturedStderr::CapturedStderr(std::string file) : file_(std::move(file)) {
  // Keeps the original target open under another number, since the dup2 below closes descriptor 2
  // before reusing it.
  saved_ = dup(STDERR_FILENO);
  int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, STDERR_FILENO);
  // Descriptor 2 now refers to the open file by itself, so the first number is no longer needed.
  close(fd);
}

CapturedStderr::~CapturedStderr() { restore(); }

std::string CapturedStderr::Text() {
  // Restoring comes first, so that later messages go to the real standard error and not into the
  // file being read. A second call just reads the file again.
  restore();
  return ReadWholeFile(file_);
}

void CapturedStderr::restore() {
  // saved_ is -1 once restored, which makes the destructor do nothing after Text.
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
}

}  // namespace mc::testing
