#ifndef MC_COMMANDS_KIT_COMMAND_SPEC_H_
#define MC_COMMANDS_KIT_COMMAND_SPEC_H_

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "frame/command/basic_command.h"

// One command, declared once: its folder exposes a function answering its
// CommandSpec, and SpecCommand turns that into the object the host drives.
//
// How a command is meant to use the shape. Its run is given the CommandCall
// and answers an Outcome; it never reports its own failure:
//
//   Outcome runThing(const CommandCall& call) {
//     ClusterArgs options(call.command);
//     ... register the command's own options ...
//     ClusterStart start = StartClusterCommand(call, options, rule);
//     if (!start) return std::move(start.failure);
//     ... the work; progress (prompts, "Contacting endpoint", OK before a
//         wait) is said through call.ui as it happens ...
//     if (Error e = ...) return e;            // reported once, by SpecCommand
//     Outcome done;
//     done.record = {{"id", ...}};            // what was found, field by field
//     done.show = [...](frame::UI& ui) {...}; // today's text of that record
//     return done;
//   }
//
// The record is meant for a rendering for machines, the show step is the
// text for people: what the run found is put in both, what it only says on
// the way is said through the UI. A failure is shown after everything the
// run said, so a run that has said part of its result keeps saying it
// through the UI rather than in show.
namespace mc::commands {

// What a run is given.
struct CommandCall {
  // For the usage texts and the option parser.
  const frame::BasicCommand& command;
  frame::UI& ui;
  frame::Client& client;
  frame::PluginContext& context;
  const std::vector<std::string>& args;
};

// What a run answers.
struct Outcome {
  Outcome() = default;
  // A failure: reported once with its text, exit status 1.
  Outcome(Error failure) : error(std::move(failure)) {}  // NOLINT: implicit
  // A failure whose text is followed by the command's full usage.
  static Outcome UsageFailure(std::string text) {
    Outcome o(Error::Failed(std::move(text)));
    o.with_usage = true;
    return o;
  }

  Error error;
  bool with_usage = false;
  // The exit status of a run that did not fail but tells something by it
  // (spark-job-wait's states; the settings commands' usage), 0 else.
  int status = 0;
  // What the run found, in the order a reader expects it.
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  // Shows the record as text once the run succeeded; may be empty.
  std::function<void(frame::UI&)> show;
};

using RunFunction = Outcome (*)(const CommandCall& call);

// What the host shows of a command: made only when asked for (the
// handshake, a usage, the option parser of the run), as a start needs
// them for one command at most.
struct CommandTexts {
  std::string description;
  std::string brief_usage;
  std::vector<frame::Flag> flags;
};

struct CommandSpec {
  const char* name = "";
  CommandTexts (*texts)() = nullptr;
  // endpoint, spark-job-cancel and spark-job-status show no OPTIONS.
  bool shows_options = true;
  RunFunction run = nullptr;
};

// The host's command object for a CommandSpec: runs it and shows its
// Outcome, the failure reported (with the usage when asked), else the
// record's text; then sets the exit status a success asked for.
class SpecCommand : public frame::BasicCommand {
 public:
  explicit SpecCommand(const CommandSpec& spec) : spec_(spec) {}

  std::string Name() const override { return spec_.name; }
  std::string description() const override { return texts().description; }
  std::string briefUsage() const override { return texts().brief_usage; }
  std::vector<frame::Flag> flags() const override { return texts().flags; }
  void Run(frame::UI& ui, frame::Client& client, frame::PluginContext& context,
           const std::vector<std::string>& args) override;

 protected:
  bool showsOptions() const override { return spec_.shows_options; }

 private:
  const CommandTexts& texts() const;

  CommandSpec spec_;
  mutable std::optional<CommandTexts> texts_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_COMMAND_SPEC_H_
