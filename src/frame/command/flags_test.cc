/*
 * Checks the option parser from the outside, by comparing destinations, error text, hook calls and
 * leftover arguments. Most tests build a Parsed, whose constructor registers a typical set of
 * options and parses at once, so a test only has to inspect its fields. The exit path cannot be
 * observed that way and runs in death tests instead.
 */
#include "frame/command/flags.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

// A parser with the options most commands have, recording what it saw.
struct Parsed {
  // Receives the failure messages, so a test can compare them exactly.
  StringWriter err;
  int help_calls = 0;
  std::string user, password;
  bool unset = false;
  int64_t cores = -1;
  arrayFlags jars;
  mapFlags conf;
  FlagSet::Outcome outcome;
  std::vector<std::string> positional;

  // The parser lives only for this constructor. It holds pointers to the fields and a hook that
  // captures this, all of which outlive it; what the tests need from it is copied into outcome and
  // positional.
  explicit Parsed(const std::vector<std::string>& args) {
    FlagSet set("spark-submit", [this] { ++help_calls; }, err);
    set.String(&user, "user", "NOTSET", "A user");
    set.String(&password, "password", "NOTSET", "A password");
    set.Bool(&unset, "unset", false, "Remove");
    set.Int(&cores, "driverCores", -1, "Cores");
    set.Var(&jars, "jars", "Jars");
    set.Var(&conf, "conf", "Conf");
    // Parsing has to follow all the registrations, since an option not yet registered would be
    // refused as undefined.
    outcome = set.Parse(args);
    positional = set.Args();
  }
};

// Covers both dash forms, both ways to give a value, and each way the options can end. A plain
// word or a lone - stays in the positional list, whereas -- is dropped from it.
TEST(FlagsTest, AcceptedSyntax) {
  struct {
    std::vector<std::string> args;
    std::string user;
    bool unset;
    std::vector<std::string> positional;
  } cases[] = {
      {{"--user=alice"}, "alice", false, {}},
      {{"-user", "alice"}, "alice", false, {}},
      {{"--user", "--unset"}, "--unset", false, {}},  // a value is taken as is
      {{"--unset", "x", "--user", "bob"}, "NOTSET", true, {"x", "--user", "bob"}},
      {{"--", "--unset"}, "NOTSET", false, {"--unset"}},
      {{"-", "--unset"}, "NOTSET", false, {"-", "--unset"}},
      {{"--unset=false", "7"}, "NOTSET", false, {"7"}},
      {{"-unset=T"}, "NOTSET", true, {}},
      {{"--user=a", "--user=b"}, "b", false, {}},
      {{"--user="}, "", false, {}},
  };
  for (const auto& c : cases) {
    Parsed p(c.args);
    EXPECT_EQ(p.outcome, FlagSet::Outcome::kOk) << c.args[0];
    EXPECT_EQ(p.user, c.user) << c.args[0];
    EXPECT_EQ(p.unset, c.unset) << c.args[0];
    EXPECT_EQ(p.positional, c.positional) << c.args[0];
    // Accepted input must be silent: no message and no help call.
    EXPECT_EQ(p.err.str(), "");
    EXPECT_EQ(p.help_calls, 0);
  }
}

// Each case stops at its first bad option. The names in the messages carry one dash however many
// were typed, except for syntax errors, which quote the argument as given.
TEST(FlagsTest, FailuresWriteTheMessageAndCallTheHelpHook) {
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--user"}, "flag needs an argument: -user\n"},
      {{"--nope"}, "flag provided but not defined: -nope\n"},
      {{"---user"}, "bad flag syntax: ---user\n"},
      {{"-=x"}, "bad flag syntax: -=x\n"},
      {{"--unset=maybe"},
       "invalid boolean value \"maybe\" for -unset: parse error\n"},
      {{"--driverCores", "two"},
       "invalid value \"two\" for flag -driverCores: parse error\n"},
      {{"--driverCores=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -driverCores: value "
       "out of range\n"},
      {{"--conf", "a=b=c"},
       "invalid value \"a=b=c\" for flag -conf: value supplied was not in "
       "key=value format\n"},
      {{"--conf", "novalue"},
       "invalid value \"novalue\" for flag -conf: value supplied was not in "
       "key=value format\n"},
  };
  for (const auto& c : cases) {
    Parsed p(c.args);
    EXPECT_EQ(p.outcome, FlagSet::Outcome::kError) << c.args[0];
    EXPECT_EQ(p.err.str(), c.message);
    // One failure calls the hook exactly once, after the message.
    EXPECT_EQ(p.help_calls, 1) << c.args[0];
  }
}

TEST(FlagsTest, HelpRequestsCallTheHookWithoutMessage) {
  for (const char* arg : {"-h", "--h", "-help", "--help"}) {
    // The help option sits between a valid option and an undefined one: parsing gets as far as
    // help and stops there, so --nope is not reported.
    Parsed p({"--user", "x", arg, "--nope"});
    EXPECT_EQ(p.outcome, FlagSet::Outcome::kHelp) << arg;
    EXPECT_EQ(p.err.str(), "");
    EXPECT_EQ(p.help_calls, 1);
  }
}

TEST(FlagsTest, RepeatableOptionsAccumulate) {
  // The second x pair replaces the first, y= stores an empty value and =v stores an empty key.
  // 0x10 is read as hexadecimal because the number's base comes from its prefix, which gives 16.
  Parsed p({"--jars", "a.jar", "--jars=b.jar", "--conf", "x=1", "--conf=y=",
            "--conf", "x=2", "--conf", "=v", "--driverCores", "0x10", "app.py"});
  ASSERT_EQ(p.outcome, FlagSet::Outcome::kOk);
  EXPECT_EQ(p.jars.values(), (std::vector<std::string>{"a.jar", "b.jar"}));
  EXPECT_EQ(p.jars.String(), "a.jar|b.jar");
  // The map is ordered by key, so the empty key comes first whatever the order on the command
  // line.
  EXPECT_EQ(p.conf.values(),
            (std::map<std::string, std::string>{{"", "v"}, {"x", "2"}, {"y", ""}}));
  EXPECT_EQ(p.cores, 16);
  EXPECT_EQ(p.positional, std::vector<std::string>{"app.py"});
  EXPECT_TRUE(Parsed({}).jars.IsEmpty());
  EXPECT_TRUE(Parsed({}).conf.IsEmpty());
}

// EXPECT_EXIT runs its block in a child process, so std::exit() does not end the test program. The
// empty pattern accepts any standard error output, and the null hooks show that a parser without
// usage still exits with 2.
TEST(FlagsTest, ParseOrExitEndsTheProcessWithStatusTwo) {
  EXPECT_EXIT(
      {
        StringWriter err;
        FlagSet set("x", nullptr, err);
        std::string user;
        set.String(&user, "user", "", "");
        set.ParseOrExit({"--user"});
      },
      testing::ExitedWithCode(2), "");
  EXPECT_EXIT(
      {
        FlagSet set("x", nullptr);
        set.ParseOrExit({"-h"});
      },
      testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace mc::frame
