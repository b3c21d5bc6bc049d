#include "frame/platform/environment.h"
#include "frame/platform/win32_helpers.h"

#include <shellapi.h>

namespace mc::frame {
namespace {

// The narrow environment is in the ANSI code page, which cannot hold every
// name a folder may have: the system's wide one is read and turned into
// UTF-8.
class RealEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    std::optional<std::wstring> v = EnvironmentVariable(WideFromUtf8(name));
    if (!v) return std::nullopt;
    return Utf8FromWide(*v);
  }
};

}  // namespace

Environment& ProcessEnvironment() {
  static RealEnvironment env;
  return env;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // The narrow arguments are in the ANSI code page; the wide command line,
  // split by the system's own rules, keeps every character.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace mc::frame
