#ifndef MC_FRAME_PLATFORM_ENVIRONMENT_H_
#define MC_FRAME_PLATFORM_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mc::frame {

// Read access to environment variables, injectable for tests.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  // The value, or the empty text when the variable is not set.
  std::string GetOr(const std::string& name) const {
    return Get(name).value_or("");
  }
};

// The process's real environment, in UTF-8.
Environment& ProcessEnvironment();

// The program's arguments after its name, in UTF-8 (on Windows taken from
// the wide command line: argv is in the ANSI code page there).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A fixed set of variables.
class MapEnvironment : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> vars)
      : vars_(std::move(vars)) {}
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  void Set(const std::string& name, std::string value) {
    vars_[name] = std::move(value);
  }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_ENVIRONMENT_H_
