#ifndef MC_FRAME_COMMAND_FLAGS_H_
#define MC_FRAME_COMMAND_FLAGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "frame/platform/io.h"

namespace mc::frame {

// The value behind one option. Set receives the text given on the command
// line and fails for a text the option refuses.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  virtual Error Set(const std::string& text) = 0;
  virtual std::string String() const = 0;
  // A switch takes no separate value ("--x" alone means true).
  virtual bool IsBoolFlag() const { return false; }
};

// A repeatable option that collects its values in the order given.
class arrayFlags : public FlagValue {
 public:
  Error Set(const std::string& text) override;
  std::string String() const override;  // the values joined with "|"
  bool IsEmpty() const { return values_.empty(); }
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::vector<std::string> values_;
};

// A repeatable option that collects key=value pairs; a later pair with the
// same key replaces the earlier.
class mapFlags : public FlagValue {
 public:
  Error Set(const std::string& text) override;
  std::string String() const override;
  bool IsEmpty() const { return values_.empty(); }
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

// The option parser every command uses: Go's flag syntax (one or two
// dashes, "=value" or the next argument, "--" ends the options, the first
// positional argument ends them too).
class FlagSet {
 public:
  enum class Outcome { kOk, kHelp, kError };

  // usage is the help hook, called after a failure message and on -h/--help.
  // Failure messages go to err.
  FlagSet(std::string name, std::function<void()> usage,
          frame::Writer& err = StderrWriter());

  void String(std::string* dest, const std::string& name,
              const std::string& def, const std::string& usage);
  void Bool(bool* dest, const std::string& name, bool def,
            const std::string& usage);
  void Int(int64_t* dest, const std::string& name, int64_t def,
           const std::string& usage);
  void Int(int* dest, const std::string& name, int def,
           const std::string& usage);
  // The caller keeps the value alive for the parser's lifetime.
  void Var(FlagValue* value, const std::string& name, const std::string& usage);

  // Parses without ending the process: a failure writes its message and a
  // line break to err and calls the help hook; a help request calls the
  // hook only.
  Outcome Parse(const std::vector<std::string>& args);
  // Parses and, after a failure or a help request, ends the process with
  // exit status 2, as every command does.
  void ParseOrExit(const std::vector<std::string>& args);
  // For MC_OUTPUT=json: after a failure, usage replaces the help hook (so
  // that the usage can go to standard error) and ParseOrExit writes the
  // failure as an error record on standard output before it ends the
  // process. A help request still calls the help hook.
  void ReportFailuresAsRecord(std::function<void()> usage);

  // The positional arguments left after parsing.
  const std::vector<std::string>& Args() const { return args_; }
  // True when the option was given on the command line.
  bool IsSet(const std::string& name) const;
  const std::string& name() const { return name_; }

 private:
  struct Entry {
    std::string usage;
    std::unique_ptr<FlagValue> owned;
    FlagValue* value = nullptr;
  };
  void add(const std::string& name, std::unique_ptr<FlagValue> owned,
           FlagValue* value, const std::string& usage);
  Error parseOne(const std::vector<std::string>& args, size_t* i, bool* done,
                 bool* help);

  std::string name_;
  std::function<void()> usage_;
  frame::Writer& err_;
  bool record_failures_ = false;
  std::function<void()> failure_usage_;
  std::string failure_;
  std::map<std::string, Entry> flags_;
  std::map<std::string, bool> actual_;
  std::vector<std::string> args_;
};

// Go's strconv.ParseBool.
bool ParseBool(const std::string& text, bool* value);

}  // namespace mc::frame

#endif  // MC_FRAME_COMMAND_FLAGS_H_
