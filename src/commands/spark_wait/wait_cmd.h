#ifndef MC_COMMANDS_SPARK_WAIT_WAIT_CMD_H_
#define MC_COMMANDS_SPARK_WAIT_WAIT_CMD_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/kit/declared_command.h"
#include "frame/command/flags.h"

namespace mc::commands {

// spark-job-wait: waits until a job ends and says by its exit status how.
CommandDeclaration SparkJobWaitCommand();

// A positive duration written as Go writes them: decimal numbers, each with
// a unit of h, m, s or ms ("90s", "1h30m", "1.5h").
class DurationFlag : public frame::FlagValue {
 public:
  Error Set(const std::string& text) override;
  std::string String() const override { return text_; }
  const std::optional<std::chrono::milliseconds>& value() const {
    return value_;
  }

 private:
  std::string text_;
  std::optional<std::chrono::milliseconds> value_;
};

// A decimal count of zero or more.
class CountFlag : public frame::FlagValue {
 public:
  explicit CountFlag(int64_t def) : value_(def) {}
  Error Set(const std::string& text) override;
  std::string String() const override { return std::to_string(value_); }
  int64_t value() const { return value_; }

 private:
  int64_t value_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_WAIT_WAIT_CMD_H_
