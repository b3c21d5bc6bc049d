#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "frame/hostconfig/config_helpers.h"

namespace mc::frame {

// HOME, or the account's home directory when HOME is unset or empty (as under
// some service managers), so that the files never land in the working
// directory.
std::string UserHomeDir(const Environment& env) {
  std::string home = PosixHomeDir(env);
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

}  // namespace mc::frame
