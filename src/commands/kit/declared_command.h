#ifndef MC_COMMANDS_KIT_DECLARED_COMMAND_H_
#define MC_COMMANDS_KIT_DECLARED_COMMAND_H_

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "frame/command/basic_command.h"

// One command, declared once: its folder exposes a function answering its
// CommandDeclaration, and DeclaredCommand turns that into the object the
// host drives.
//
// How a command is meant to use the shape. Its run is given the CommandCall
// and answers an Outcome; it never reports its own failure, which
// DeclaredCommand reports once:
//
//   Outcome runThing(const CommandCall& call) {
//     ClusterArgs options(call.command, [&](ClusterArgs& opts) {
//       ... registers the command's own options on opts.parser() ...
//     });
//     ClusterStart start = StartClusterCommand(call, options, rule);
//     if (!start) return std::move(start.failure);
//     ... says its progress through call.ui as it happens ...
//     if (Error e = ...) return e;
//     return Answer(ThingFound{...}, sayThing, thingRecord);
//   }
//
// What the run found is answered once and rendered twice: as today's text
// for people (show) and as a record for machines (record), each made only
// when asked for. What a run only says on the way (prompts, "Contacting
// endpoint", a wait's states) is said through the UI. A failure is shown
// after everything the run said, so a run that has said part of its result
// keeps saying it through the UI rather than in show.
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
  // Today's text of what the run found, said once the run succeeded; may
  // be empty.
  std::function<void(frame::UI&)> show;
  // What the run found, field by field in the order a reader expects;
  // may be empty.
  std::function<nlohmann::ordered_json()> record;
  // What a failed run knows besides its text (a job's ID), added to the
  // error record of MC_OUTPUT=json.
  nlohmann::ordered_json failure_facts = nlohmann::ordered_json::object();
  // The run wrote its answer to standard output as bytes and told its
  // failure, if any, on standard error itself: nothing is shown after it,
  // and with MC_OUTPUT=json only a failure adds its error record.
  bool streamed = false;
};

// The success of a run that found `found`: shown by show, recorded by
// record, each when asked for.
template <typename Found>
Outcome Answer(Found found, void (*show)(frame::UI&, const Found&),
               nlohmann::ordered_json (*record)(const Found&)) {
  auto shared = std::make_shared<const Found>(std::move(found));
  Outcome o;
  o.show = [shared, show](frame::UI& ui) { show(ui, *shared); };
  o.record = [shared, record] { return record(*shared); };
  return o;
}

// The success of a run that has said its text on the way: only the record
// is left to give.
inline Outcome Recorded(nlohmann::ordered_json record) {
  Outcome o;
  o.record = [record = std::move(record)] { return record; };
  return o;
}

using RunFunction = Outcome (*)(const CommandCall& call);

// A command's name, texts and run. Each text is made only when the host
// asks for it (the handshake, a usage, the option parser of the run), as a
// start needs one command's at most.
struct CommandDeclaration {
  const char* name = "";
  std::string (*description)() = nullptr;
  std::string (*brief_usage)() = nullptr;
  std::vector<frame::Flag> (*flags)() = nullptr;
  // endpoint, spark-job-cancel and spark-job-status show no OPTIONS.
  bool shows_options = true;
  RunFunction run = nullptr;
};

// The host's command object for a CommandDeclaration: runs it and shows
// its Outcome, the failure reported (with the usage when asked), else what
// the run found; then sets the exit status a success asked for. Under
// MC_OUTPUT=json the UI writes to standard error, and standard output gets
// the record, or the error record, as one line.
class DeclaredCommand : public frame::BasicCommand {
 public:
  explicit DeclaredCommand(const CommandDeclaration& declaration)
      : declaration_(declaration) {}

  std::string Name() const override { return declaration_.name; }
  std::string description() const override {
    return declaration_.description();
  }
  std::string briefUsage() const override { return declaration_.brief_usage(); }
  std::vector<frame::Flag> flags() const override {
    return declaration_.flags();
  }
  void Run(frame::UI& ui, frame::Client& client, frame::PluginContext& context,
           const std::vector<std::string>& args) override;

 protected:
  bool showsOptions() const override { return declaration_.shows_options; }

 private:
  CommandDeclaration declaration_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_DECLARED_COMMAND_H_
