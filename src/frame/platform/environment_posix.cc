/*
 * Hands over variables from getenv and arguments from argv, byte for byte.
 */
#include "frame/platform/environment.h"

#include <cstdlib>

namespace mc::frame {
namespace {

class RealEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    // Null means unset; a variable set to nothing comes back as an empty string.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }
};

}  // namespace

Environment& ProcessEnvironment() {
  static RealEnvironment env;
  return env;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace mc::frame
