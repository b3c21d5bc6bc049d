// Feeds any argument list to the option parser over the options of each
// command and of file-system rm (the first byte picks which, the rest is
// split at NUL bytes into arguments). Each option is registered with the
// kind of value its command gives it. Besides the sanitizers' findings (an
// argument list is held in exact-size copies, so a read past it is
// caught), a refused list must say why, and an accepted one must leave
// exactly the arguments after the options as the positional ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "frame/command/command.h"
#include "frame/command/flags.h"
#include "frame/platform/io.h"

namespace {

using mc::frame::FlagSet;

// Options whose values are not plain texts.
const std::set<std::string>& intOptions() {
  static const std::set<std::string> k = {"driverCores", "executorCores",
                                          "numExecutors"};
  return k;
}
const std::set<std::string>& repeatedOptions() {
  static const std::set<std::string> k = {"args", "jars", "pyFiles", "files",
                                          "archives"};
  return k;
}

struct CommandOptions {
  std::string name;
  std::vector<mc::frame::Flag> flags;
};

const std::vector<CommandOptions>& commands() {
  static const std::vector<CommandOptions> k = [] {
    std::vector<CommandOptions> out;
    for (const auto& [name, handler] : mc::commands::Commands()) {
      out.push_back({name, handler->PluginCommand().Flags});
    }
    // file-system rm parses its own option after the sub-command word.
    out.push_back({"rm", {{"R", "delete recursively", false}}});
    return out;
  }();
  return k;
}

[[noreturn]] void fail(const std::string& what,
                       const std::vector<std::string>& args) {
  fprintf(stderr, "%s\narguments:", what.c_str());
  for (const auto& a : args) fprintf(stderr, " [%s]", a.c_str());
  fprintf(stderr, "\n");
  abort();
}

// The holders of one parse's values.
struct Values {
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> switches;
  std::map<std::string, int64_t> numbers;
  std::map<std::string, std::unique_ptr<mc::frame::arrayFlags>> lists;
  std::unique_ptr<mc::frame::mapFlags> pairs;
};

void registerOptions(const std::vector<mc::frame::Flag>& flags, FlagSet& set,
                     Values& v) {
  for (const auto& f : flags) {
    if (!f.HasValue) {
      set.Bool(&v.switches[f.Name], f.Name, false, f.Description);
    } else if (intOptions().count(f.Name)) {
      set.Int(&v.numbers[f.Name], f.Name, -1, f.Description);
    } else if (repeatedOptions().count(f.Name)) {
      auto& list = v.lists[f.Name];
      list = std::make_unique<mc::frame::arrayFlags>();
      set.Var(list.get(), f.Name, f.Description);
    } else if (f.Name == "conf") {
      v.pairs = std::make_unique<mc::frame::mapFlags>();
      set.Var(v.pairs.get(), f.Name, f.Description);
    } else {
      set.String(&v.texts[f.Name], f.Name, "NOTSET", f.Description);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& table = commands();
  const CommandOptions& command = table[data[0] % table.size()];

  std::vector<std::string> args;
  if (size > 1) {
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t start = 0;
    for (;;) {
      size_t end = rest.find('\0', start);
      args.push_back(rest.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  mc::frame::StringWriter err;
  int usage_calls = 0;
  FlagSet set(command.name, [&] { ++usage_calls; }, err);
  Values values;
  registerOptions(command.flags, set, values);

  switch (set.Parse(args)) {
    case FlagSet::Outcome::kError:
      if (err.str().empty() || err.str() == "\n") {
        fail("a refused argument list without a reason", args);
      }
      if (usage_calls != 1) fail("a refusal without the usage once", args);
      break;
    case FlagSet::Outcome::kHelp:
      if (usage_calls != 1) fail("a help request without the usage once", args);
      break;
    case FlagSet::Outcome::kOk: {
      if (!err.str().empty()) fail("an accepted list with a message", args);
      const auto& left = set.Args();
      if (left.size() > args.size()) fail("more positionals than arguments", args);
      size_t skipped = args.size() - left.size();
      for (size_t i = 0; i < left.size(); ++i) {
        if (left[i] != args[skipped + i]) {
          fail("positionals that are not the arguments' tail", args);
        }
      }
      // The option part ends at the first argument that is no option or
      // just after "--".
      if (!left.empty() && left[0].size() >= 2 && left[0][0] == '-' &&
          (skipped == 0 || args[skipped - 1] != "--")) {
        fail("an option left among the positionals", args);
      }
      for (const auto& [name, list] : values.lists) {
        if (!list->IsEmpty() && !set.IsSet(name)) {
          fail("values of an option that was not set: " + name, args);
        }
      }
      break;
    }
  }
  return 0;
}
