#ifndef MC_FRAME_COMMAND_BASIC_COMMAND_H_
#define MC_FRAME_COMMAND_BASIC_COMMAND_H_

#include <string>
#include <vector>

#include "frame/command/command.h"
#include "frame/command/usage.h"

namespace mc::frame {

// The usage operations every command object shares, built from the four
// facts each command supplies: its name, description, brief usage and
// options.
class BasicCommand : public CommandHandler {
 public:
  Command PluginCommand() const override;

  virtual std::string Name() const = 0;
  virtual std::string description() const = 0;
  virtual std::string briefUsage() const = 0;
  virtual std::vector<Flag> flags() const = 0;

  std::string optionUsage() const { return DisplayOptions(flags()); }
  // The complete help text.
  std::string fullUsage() const;
  // Says fullUsage() through a fresh standard UI: the parser's help hook.
  void dumpUsage() const;
  // The same on standard error: the usage after a failed parse when
  // standard output carries a record (MC_OUTPUT=json).
  void dumpUsageToStderr() const;

 protected:
  // endpoint, spark-job-cancel and spark-job-status show no OPTIONS section.
  virtual bool showsOptions() const { return true; }
};

}  // namespace mc::frame

#endif  // MC_FRAME_COMMAND_BASIC_COMMAND_H_
