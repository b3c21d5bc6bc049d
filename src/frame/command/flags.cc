/*
 * Parses a command line into variables the command owns. Registration writes each default through
 * the caller's pointer at once and files a FlagValue under the option's name; Parse() then walks
 * the arguments with parseOne(), which looks the name up and hands the text to that value's Set().
 * Options therefore have to be registered before parsing, and their destinations must outlive it.
 * An Error that tests true is a failure and travels up to Parse(), which writes it out and picks
 * the usage hook to call.
 */
#include "frame/command/flags.h"

#include <cstdlib>
#include <limits>

#include "frame/command/output.h"
#include "util/format.h"
#include "util/numbers.h"

namespace mc::frame {
namespace {

// Go's flag package reports every refused number with this reason.
const char kParseError[] = "parse error";
const char kRangeError[] = "value out of range";

class stringValue : public FlagValue {
 public:
  explicit stringValue(std::string* dest) : dest_(dest) {}
  Error Set(const std::string& text) override {
    *dest_ = text;
    return Error();
  }
  std::string String() const override { return *dest_; }

 private:
  std::string* dest_;
};

class boolValue : public FlagValue {
 public:
  explicit boolValue(bool* dest) : dest_(dest) {}
  Error Set(const std::string& text) override {
    bool v = false;
    // Parses into a local first, so a refused text leaves the destination as it was.
    if (!ParseBool(text, &v)) return Error::Failed(kParseError);
    *dest_ = v;
    return Error();
  }
  std::string String() const override { return *dest_ ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }

 private:
  bool* dest_;
};

// Serves both Int() overloads: the text is read as 64 bits and then narrowed, so the destination
// changes only when the value fits T.
template <class T>
class intValue : public FlagValue {
 public:
  explicit intValue(T* dest) : dest_(dest) {}
  Error Set(const std::string& text) override {
    int64_t v = 0;
    // Go's strconv.ParseInt(text, 0, 64), as its flag package reads them.
    if (Error err = util::ParseInt64(text, 0, &v)) return err;
    // With a 32-bit int, 3000000000 parses as 64 bits but exceeds 2147483647 and is refused here.
    // For int64_t this test cannot fire; ParseInt64() has already refused what does not fit.
    if (v < std::numeric_limits<T>::min() ||
        v > std::numeric_limits<T>::max()) {
      return Error::Failed(kRangeError);
    }
    *dest_ = static_cast<T>(v);
    return Error();
  }
  std::string String() const override { return std::to_string(*dest_); }

 private:
  T* dest_;
};

}  // namespace

bool ParseBool(const std::string& text, bool* value) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0",     "f",     "F",
                                       "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    // The comma expression stores the result and returns true for success. When no spelling
    // matches, *value stays untouched.
    if (text == t) return *value = true, true;
  }
  for (const char* f : kFalse) {
    if (text == f) return *value = false, true;
  }
  return false;
}

Error arrayFlags::Set(const std::string& text) {
  values_.push_back(text);
  return Error();
}

std::string arrayFlags::String() const {
  std::string out;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (i) out += "|";
    out += values_[i];
  }
  return out;
}

Error mapFlags::Set(const std::string& text) {
  size_t eq = text.find('=');
  // A second = is refused too, so a=b=c fails, while an empty key or value passes, as in =v or y=.
  if (eq == std::string::npos || text.find('=', eq + 1) != std::string::npos) {
    return Error::Failed("value supplied was not in key=value format");
  }
  values_[text.substr(0, eq)] = text.substr(eq + 1);
  return Error();
}

std::string mapFlags::String() const {
  std::string out;
  for (const auto& [k, v] : values_) {
    // Every pair adds at least its =, so an empty out means that this is the first pair.
    if (!out.empty()) out += ",";
    out += k + "=" + v;
  }
  return out;
}

FlagSet::FlagSet(std::string name, std::function<void()> usage,
                 frame::Writer& err)
    : name_(std::move(name)), usage_(std::move(usage)), err_(err) {}

void FlagSet::add(const std::string& name, std::unique_ptr<FlagValue> owned,
                  FlagValue* value, const std::string& usage) {
  Entry& e = flags_[name];
  e.usage = usage;
  e.owned = std::move(owned);
  // The move has to come first: e.owned is then null just for Var(), whose value still belongs to
  // the caller. Registering a name again replaces its entry.
  e.value = e.owned ? e.owned.get() : value;
}

void FlagSet::String(std::string* dest, const std::string& name,
                     const std::string& def, const std::string& usage) {
  *dest = def;
  add(name, std::make_unique<stringValue>(dest), nullptr, usage);
}

void FlagSet::Bool(bool* dest, const std::string& name, bool def,
                   const std::string& usage) {
  *dest = def;
  add(name, std::make_unique<boolValue>(dest), nullptr, usage);
}

void FlagSet::Int(int64_t* dest, const std::string& name, int64_t def,
                  const std::string& usage) {
  *dest = def;
  add(name, std::make_unique<intValue<int64_t>>(dest), nullptr, usage);
}

void FlagSet::Int(int* dest, const std::string& name, int def,
                  const std::string& usage) {
  *dest = def;
  add(name, std::make_unique<intValue<int>>(dest), nullptr, usage);
}

void FlagSet::Var(FlagValue* value, const std::string& name,
                  const std::string& usage) {
  add(name, nullptr, value, usage);
}

bool FlagSet::IsSet(const std::string& name) const {
  return actual_.count(name) > 0;
}

Error FlagSet::parseOne(const std::vector<std::string>& args, size_t* i,
                        bool* done, bool* help) {
  const std::string& s = args[*i];
  // A lone - or an empty string counts as positional. *i stays on it, so Parse() keeps it in
  // args_.
  if (s.size() < 2 || s[0] != '-') {
    *done = true;
    return Error();
  }
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the options and is dropped
      ++*i;
      *done = true;
      return Error();
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Error::Failed(util::Format("bad flag syntax: %s", s));
  }
  // The option itself is consumed from here on, even if it is refused below; a separate value
  // advances *i once more.
  ++*i;
  bool has_value = false;
  std::string value;
  // Only the first = splits: conf=a=b gives the name conf and the value a=b.
  if (size_t eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name = name.substr(0, eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Checked only after the lookup failed, so a command that defines its own help or h option
    // gets that one instead.
    if (name == "help" || name == "h") {
      *help = true;
      return Error();
    }
    return Error::Failed(
        util::Format("flag provided but not defined: -%s", name));
  }
  FlagValue* flag = it->second.value;
  if (flag->IsBoolFlag()) {
    // A switch does not look at the next argument: in "--unset false" the word false becomes the
    // first positional argument. Turning a switch off takes the = form.
    if (has_value) {
      if (Error err = flag->Set(value)) {
        return Error::Failed(util::Format(
            "invalid boolean value %q for -%s: %v", value, name, err));
      }
    } else {
      (void)flag->Set("true");
    }
  } else {
    // The next argument is taken whatever it looks like, so "--user --unset" sets user to --unset.
    if (!has_value && *i < args.size()) {
      value = args[*i];
      ++*i;
      has_value = true;
    }
    if (!has_value) {
      return Error::Failed(util::Format("flag needs an argument: -%s", name));
    }
    if (Error err = flag->Set(value)) {
      return Error::Failed(
          util::Format("invalid value %q for flag -%s: %v", value, name, err));
    }
  }
  // Reached only after the value was accepted, so a refused text does not make IsSet() true.
  actual_[name] = true;
  return Error();
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  size_t i = 0;
  for (;;) {
    if (i >= args.size()) break;
    bool done = false, help = false;
    Error err = parseOne(args, &i, &done, &help);
    if (help) {
      if (usage_) usage_();
      return Outcome::kHelp;
    }
    if (err) {
      (void)err_.Write(err.Text() + "\n");
      // Kept for ParseOrExit(), which builds the error record from it once Parse() has returned.
      failure_ = err.Text();
      // In record mode an empty failure_usage_ means no usage at all; there is no fall back to
      // usage_.
      const std::function<void()>& usage =
          record_failures_ ? failure_usage_ : usage_;
      if (usage) usage();
      return Outcome::kError;
    }
    if (done) break;
  }
  // i stands on the first positional argument or just past --, so "-- --unset" leaves --unset
  // here. After help or a failure args_ keeps its earlier content.
  args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

void FlagSet::ParseOrExit(const std::vector<std::string>& args) {
  Outcome outcome = Parse(args);
  if (outcome == Outcome::kError && record_failures_) {
    WriteRecord(ErrorRecord(Error::Failed(failure_)));
  }
  if (outcome != Outcome::kOk) std::exit(2);
}

void FlagSet::ReportFailuresAsRecord(std::function<void()> usage) {
  record_failures_ = true;
  failure_usage_ = std::move(usage);
}

}  // namespace mc::frame
