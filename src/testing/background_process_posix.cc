/*
 * Starts a child program with posix_spawn and builds the environment such a program gets. The two
 * functions share no state: a caller can pass the list from PluginEnvironment to StartProcess,
 * which adds nothing to it.
 */
#include "testing/background_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>

#include "testing/test_ca.h"

namespace mc::testing {

pid_t StartProcess(const std::vector<std::string>& args,
                   const std::vector<std::string>& env,
                   const std::string& out_file) {
  if (args.empty()) return -1;
  // posix_spawn wants arrays of non-const char pointers. The copies own the text that argv and
  // envp point into, so they must stay unchanged until the spawn returns.
  std::vector<std::string> arg_text = args, env_text = env;
  std::vector<char*> argv, envp;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] has to be a path. It returns an error number
  // instead of setting errno, and zero means success.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr,
                                  argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

std::vector<std::string> PluginEnvironment(const std::string& home) {
  std::vector<std::string> out = {
      "HOME=" + home, "QUELLON_HOME=" + home, "QUELLON_COLOR=false",
      "SSL_CERT_FILE=" + SharedTestCA().ca_file()};
  for (const char* name :
       {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) out.push_back(std::string(name) + "=" + v);
  }
  return out;
}

}  // namespace mc::testing
