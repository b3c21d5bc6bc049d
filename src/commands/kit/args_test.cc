/*
 * Tests how cluster commands find their endpoints and credentials, how their common start applies
 * its rule, and how an outcome reaches the user. Most cases are table rows run in a loop. Where a
 * store or prompt is involved, each row gets a fresh Setting, which joins a store, an environment,
 * scripted input and captured output, so that the exact text a user would see can be compared. The
 * exit status is shared state: the fixture resets it around each test, and the loops that check it
 * reset it for each row.
 */
#include <gtest/gtest.h>

#include <map>

#include "commands/kit/cluster_args.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/kit/credentials.h"
#include "commands/kit/declared_command.h"
#include "commands/kit/endpoints.h"
#include "commands/kit/report.h"
#include "commands/kit/validation.h"
#include "frame/command/exit_status.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/sanitize.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

// A context over a store file holding the given JSON text, and a UI over
// scripted input and captured output.
class Setting {
 public:
  // The store and the environment are complete before the context is made from them. vars are set
  // last, so they could override QUELLON_HOME. With empty input a prompt finds nothing to read and
  // fails.
  explicit Setting(const std::string& store, const std::string& input = "",
                   const std::map<std::string, std::string>& vars = {})
      : in_(input) {
    home_.SetStore(store);
    env_.Set("QUELLON_HOME", home_.path());
    for (const auto& [k, v] : vars) env_.Set(k, v);
    context_ = frame::GetPluginContext("marlow-compute", env_);
    ui_ = frame::NewUI(in_, out_);
  }
  frame::PluginContext& context() { return *context_; }
  frame::UI& ui() { return *ui_; }
  std::string out() const { return out_.str(); }
  std::string store() const { return home_.StoreText(); }

 private:
  // The order matters: context_ is made from env_, and ui_ from in_ and out_. Members are
  // destroyed in reverse, so what these two may still refer to outlives them.
  testing::PluginHome home_;
  frame::MapEnvironment env_;
  std::unique_ptr<frame::PluginContext> context_;
  frame::StringReader in_;
  frame::StringWriter out_;
  std::unique_ptr<frame::UI> ui_;
};

// Resolves an endpoint the way the commands do: the failure reported, so
// that the tests see what the user sees.
std::string Resolved(frame::UI& ui, const Result<std::string>& endpoint) {
  // A failure gives "" once its text has gone to ui and the exit status is 1; the tests check that
  // text through out().
  return ReportFailure(ui, endpoint) ? "" : *endpoint;
}

class ArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without colours the usage inside a message is plain text, so expected output can be compared
    // letter by letter. A status left over from an earlier test would break the checks for 0.
    frame::SetColorsForTesting(false);
    frame::ExitStatus() = 0;
  }
  void TearDown() override { frame::ExitStatus() = 0; }
};

TEST_F(ArgsTest, EndpointsComeFromTheStoreWithTheirPorts) {
  Setting s(R"({"endpoint":"https://cluster.example.com","knoxPort":8443,)"
            R"("ambariPort":9443})");
  EXPECT_EQ(Resolved(s.ui(), GetKnoxEndpoint(s.context())),
            "https://cluster.example.com:8443");
  EXPECT_EQ(Resolved(s.ui(), GetAmbariEndpoint(s.context())),
            "https://cluster.example.com:9443");
  EXPECT_EQ(s.out(), "");
  EXPECT_EQ(frame::ExitStatus(), 0);
}

TEST_F(ArgsTest, EndpointFailures) {
  // The line breaks at the end belong to Failed, which follows its text with a blank line.
  const std::string usage = "Endpoint usage:\n" + EndpointBriefUsage() + "\n\n";
  // The rows follow the order of the checks in the getters: no endpoint, an empty one, two invalid
  // ones, then a port that is missing. In the fifth row the Knox port is stored but the Ambari one
  // is asked for, and one does not stand in for the other. In the last, true is not a number, so
  // the port falls back to -1 and counts as missing.
  struct {
    std::string store;
    bool ambari;
    std::string want;
  } cases[] = {
      {"{}", false,
       "FAILED\nEndpoint was not set or found. Call endpoint first.\n" + usage},
      {R"({"endpoint":""})", false,
       "FAILED\nEndpoint was not set or found. Call endpoint first.\n" + usage},
      // The store reads a number as its decimal text.
      {R"({"endpoint":42,"knoxPort":8443})", false,
       "FAILED\nSupplied endpoint '42' was not a valid URL.\nCall endpoint "
       "again with a valid URL (e.g. https://mycluster.example.com).\n\n"},
      {R"({"endpoint":"http://cluster.example.com","knoxPort":8443})", false,
       "FAILED\nSupplied endpoint 'http://cluster.example.com' was not a valid "
       "URL.\nCall endpoint again with a valid URL (e.g. "
       "https://mycluster.example.com).\n\n"},
      {R"({"endpoint":"https://cluster.example.com","knoxPort":8443})", true,
       "FAILED\nPort ambariPort was not set or found. Call endpoint first.\n" +
           usage},
      {R"({"endpoint":"https://cluster.example.com","knoxPort":true})", false,
       "FAILED\nPort knoxPort was not set or found. Call endpoint first.\n" +
           usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    // Without this reset the 1 left by the row before would satisfy the last check even if this
    // row never set it.
    frame::ExitStatus() = 0;
    Setting s(c.store);
    std::string got =
        Resolved(s.ui(), c.ambari ? GetAmbariEndpoint(s.context())
                                  : GetKnoxEndpoint(s.context()));
    EXPECT_EQ(got, "");
    EXPECT_EQ(s.out(), c.want);
    EXPECT_EQ(frame::ExitStatus(), 1);
  }
}

TEST(EndpointURLTest, ValidationNormalisationAndPorts) {
  // A port that is not a number, as in h:x, makes parsing itself fail, while https:cluster is
  // refused for its empty host. The second row shows that the scheme is lowered but the host keeps
  // its case.
  struct {
    std::string text;
    bool valid;
    std::string normalized;  // "" when it does not parse
  } cases[] = {
      {"https://cluster.example.com", true, "https://cluster.example.com"},
      {"HTTPS://Cluster.example.com", true, "https://Cluster.example.com"},
      {"https://u:p@cluster.example.com:9443/x?y=1#z", true,
       "https://cluster.example.com"},
      {"http://cluster.example.com", false, "http://cluster.example.com"},
      {"cluster.example.com", false, "//"},
      {"https://", false, "https:"},
      {"https:cluster", false, "https:"},
      {"https://h:x", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidEndpoint(c.text), c.valid) << c.text;
    auto n = NormalizeURL(c.text);
    if (c.normalized.empty()) {
      // An empty normalized text stands for a parse error. For valid rows the result is asserted
      // before it is dereferenced, so a failure there ends the test instead of reading a missing
      // value.
      EXPECT_FALSE(n) << c.text;
    } else if (c.valid) {
      ASSERT_TRUE(n) << c.text;
      EXPECT_EQ(n->String(), c.normalized) << c.text;
    }
  }
  EXPECT_EQ(SetUrlPort("https://h", 8443)->String(), "https://h:8443");
  // The old :1 is cut before :9443 is added, and the path and query survive; the line above covers
  // a host without a port.
  EXPECT_EQ(SetUrlPort("https://h:1/x?q", 9443)->String(), "https://h:9443/x?q");
}

TEST(ValidationWrapperTest, Checks) {
  ValidationWrapper port{"%s is not a port number"};
  ValidationWrapper number{"%s is not a number"};
  // The rows sit on both sides of each limit: 1 and 65535 pass as ports, 0 and 65536 do not.
  // 9223372036854775807 is the largest signed 64-bit value, so it is still a number, while one
  // more overflows and is refused. A single leading + is accepted, but not two, nor a leading
  // space.
  struct {
    std::string text;
    bool is_port, is_number;
  } cases[] = {
      {"", true, true},          {"1", true, true},
      {"65535", true, true},     {"+443", true, true},
      {"0", false, true},        {"65536", false, true},
      {"70000", false, true},    {"-1", false, true},
      {"abc", false, false},     {"1.5", false, false},
      {" 1", false, false},      {"9223372036854775807", false, true},
      {"9223372036854775808", false, false}, {"++1", false, false},
  };
  for (const auto& c : cases) {
    Error p = port.IsPortNumberOrNoValue(c.text);
    Error n = number.IsIntegerOrNoValue(c.text);
    EXPECT_EQ(!p, c.is_port) << c.text;
    EXPECT_EQ(!n, c.is_number) << c.text;
    if (p) {
      EXPECT_EQ(p.Text(), c.text + " is not a port number");
    }
    if (n) {
      EXPECT_EQ(n.Text(), c.text + " is not a number");
    }
  }
}

TEST_F(ArgsTest, CredentialsFromOptionsStoreAndPrompts) {
  const std::string both_failed =
      "FAILED\nUnable to obtain user and password from command line argument "
      "or prompt.\n\n";
  // user and password are what the variables hold after parsing, with kNotSet for an option left
  // out; input holds one line per prompt. With "\nsecret\n", Enter accepts clsadmin and secret
  // answers the second prompt. An empty user option is not the marker, so bob is not taken from
  // the store and the final check fails. A failed user prompt returns at once and leaves the
  // password at kNotSet, while a failed password prompt leaves "", because the marker was cleared
  // before asking.
  struct {
    std::string name, store, user, password, input;
    std::string want_user, want_password, want_out;
    bool ok;
  } cases[] = {
      {"both options", R"({"username":"bob"})", "alice", "pw", "", "alice", "pw",
       "", true},
      {"stored user, password option", R"({"username":"bob"})", kNotSet, "pw",
       "", "bob", "pw", "Current user is 'bob'\n", true},
      {"prompts with the default user", "{}", kNotSet, kNotSet, "\nsecret\n",
       "clsadmin", "secret",
       "User (clsadmin)> \nPassword> \n", true},
      {"typed user", R"({"username":""})", kNotSet, kNotSet, "carol\nsecret\n",
       "carol", "secret", "User (clsadmin)> carol\nPassword> \n", true},
      {"no input for the user", "{}", kNotSet, kNotSet, "", "clsadmin", kNotSet,
       "User (clsadmin)> FAILED\nUnable to obtain username from command line "
       "argument or prompt.\n\n",
       false},
      {"no input for the password", "{}", "alice", kNotSet, "", "alice", "",
       "Password> \nFAILED\nUnable to obtain password from command line "
       "argument or prompt.\n\n",
       false},
      {"empty user option", R"({"username":"bob"})", "", "pw", "", "", "pw",
       both_failed, false},
      {"Enter at the password", "{}", "alice", kNotSet, "\n", "alice", "",
       "Password> \n" + both_failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame::ExitStatus() = 0;
    Setting s(c.store, c.input);
    std::string user = c.user, password = c.password;
    Error err = ValidateAndPromptUserNamePasswordArgs(&user, &password, kNotSet,
                                                      s.ui(), s.context());
    // Does nothing on success, so the status stays 0 and the output holds only what the call
    // itself printed.
    ReportFailure(s.ui(), err);
    EXPECT_EQ(!err, c.ok);
    EXPECT_EQ(frame::ExitStatus(), c.ok ? 0 : 1);
    EXPECT_EQ(user, c.want_user);
    EXPECT_EQ(password, c.want_password);
    EXPECT_EQ(s.out(), c.want_out);
  }
}

TEST_F(ArgsTest, APasswordFromTheEnvironmentComesBeforeAnyPrompt) {
  // The variable is looked at only while the password still equals the marker, which is why the
  // option wins. In the first row the single input line answers the user prompt; a password prompt
  // would show up in the output and fail the row.
  struct {
    std::string name, store, user, password, input;
    std::map<std::string, std::string> vars;
    std::string want_user, want_password, want_out;
  } cases[] = {
      {"no options", "{}", kNotSet, kNotSet, "\n",
       {{"MC_PASSWORD", "env-pw-1"}}, "clsadmin", "env-pw-1",
       "User (clsadmin)> \n"},
      {"stored user", R"({"username":"bob"})", kNotSet, kNotSet, "",
       {{"MC_PASSWORD", "env-pw-2"}}, "bob", "env-pw-2",
       "Current user is 'bob'\n"},
      {"the option wins", "{}", "alice", "option-pw", "",
       {{"MC_PASSWORD", "env-pw-3"}}, "alice", "option-pw", ""},
      {"set but empty: the prompt asks", "{}", "alice", kNotSet, "typed-pw\n",
       {{"MC_PASSWORD", ""}}, "alice", "typed-pw", "Password> \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame::ExitStatus() = 0;
    const std::string store = c.store;
    Setting s(store, c.input, c.vars);
    // Compared after the call, to show that completing the credentials writes nothing to the
    // store, neither the password nor a user name accepted at the prompt.
    const std::string before = s.store();
    std::string user = c.user, password = c.password;
    EXPECT_FALSE(ValidateAndPromptUserNamePasswordArgs(&user, &password, kNotSet,
                                                       s.ui(), s.context()));
    EXPECT_EQ(frame::ExitStatus(), 0);
    EXPECT_EQ(user, c.want_user);
    EXPECT_EQ(password, c.want_password);
    EXPECT_EQ(s.out(), c.want_out);
    EXPECT_EQ(s.store(), before);
    // However it was given, the trace hides it.
    EXPECT_EQ(frame::Sanitize("a=" + password + "; b=" + password),
              "a=[PRIVATE DATA HIDDEN]; b=[PRIVATE DATA HIDDEN]");
  }
}

TEST_F(ArgsTest, ClusterArgsRegistersTheCredentialOptions) {
  class FakeCmd : public frame::BasicCommand {
   public:
    std::string Name() const override { return "spark-job-status"; }
    std::string description() const override { return "d"; }
    std::string briefUsage() const override { return "u"; }
    std::vector<frame::Flag> flags() const override { return CommonPair(); }
    void Run(frame::UI&, frame::Client&, frame::PluginContext&,
             const std::vector<std::string>&) override {}
  } cmd;
  Setting s(R"({"username":"bob"})");
  ClusterArgs a(cmd);
  EXPECT_EQ(a.Description("user"), "A user with authority to access the cluster");
  // The password option is consumed, which leaves 7 as the only positional argument. The user was
  // not given, so it keeps the marker until CompleteCredentials takes bob from the store.
  a.ParseOrExit({"--password=pw", "7"});
  EXPECT_EQ(a.Args(), std::vector<std::string>{"7"});
  EXPECT_EQ(a.user(), kNotSet);
  EXPECT_FALSE(a.CompleteCredentials(s.ui(), s.context()));
  EXPECT_EQ(a.user(), "bob");
  EXPECT_EQ(a.password(), "pw");
  EXPECT_EQ(s.out(), "Current user is 'bob'\n");
}

// A cluster command with only the user and password options.
CommandDeclaration plainCommand(RunFunction run) {
  // Designated initializers must follow the order in which the struct declares its fields. run may
  // be null as long as the command is only started and not run.
  return {.name = "spark-job-status",
          .description = [] { return std::string("d"); },
          .brief_usage = [] { return std::string("u"); },
          .flags = CommonPair,
          .run = run};
}

TEST_F(ArgsTest, TheStartFollowsItsRule) {
  using G = StartRule::Gateway;
  using P = StartRule::Positional;
  const std::string both = R"({"endpoint":"https://h","knoxPort":8443,)"
                           R"("ambariPort":9443,"username":"bob"})";
  const std::string knox_only = R"({"endpoint":"https://h","knoxPort":8443})";
  const std::string usage = "\nEndpoint usage:\n" + EndpointBriefUsage();
  const std::string no_endpoint =
      "Endpoint was not set or found. Call endpoint first." + usage;
  const std::string bob = "Current user is 'bob'\n";
  // A rule gives the gateway, the positional arguments wanted, the failure text when their count
  // is wrong, and whether to print the contacting line. An empty want_failure means the start
  // succeeds. With Ambari alone its URL lands in endpoint and ambari stays empty; when both are
  // asked for, endpoint holds the Knox URL and ambari the other.
  struct {
    std::string name, store;
    StartRule rule;
    std::vector<std::string> args;
    std::string want_out;
    // The failure's text, or the rule's own for a usage failure.
    std::string want_failure;
    bool want_usage;
    // Whether the options were made (and parsed).
    bool want_options;
    std::string want_endpoint, want_ambari;
  } cases[] = {
      {"Knox", both, {G::kKnox, P::kOne, "one", false}, {"7"}, bob, "", false,
       true, "https://h:8443", ""},
      {"Ambari", both, {G::kAmbari, P::kNone, "none", false}, {}, bob, "",
       false, true, "https://h:9443", ""},
      {"both", both, {G::kKnoxAndAmbari, P::kAny, "", false}, {"a", "b"}, bob,
       "", false, true, "https://h:8443", "https://h:9443"},
      {"contacting once the credentials are complete", both,
       {G::kKnox, P::kAtLeastOne, "", true}, {"ls", "/"},
       bob + "Contacting endpoint 'https://h:8443'...\n", "", false, true,
       "https://h:8443", ""},
      // Nothing is made, parsed or asked before the gateway is known.
      {"no gateway", "{}", {G::kKnox, P::kOne, "one", true}, {}, "",
       no_endpoint, false, false, "", ""},
      // Both failures shown: the first at once, the second as the run's.
      {"neither gateway", "{}", {G::kKnoxAndAmbari, P::kOne, "one", false},
       {"f"}, "FAILED\n" + no_endpoint + "\n\n", no_endpoint, false, false,
       "", ""},
      {"no Ambari port", knox_only,
       {G::kKnoxAndAmbari, P::kOne, "one", false}, {"f"}, "",
       "Port ambariPort was not set or found. Call endpoint first." + usage,
       false, false, "", ""},
      // A broken rule stops the start before any prompt.
      {"one wanted, none given", knox_only,
       {G::kKnox, P::kOne, "Please provide the JOB-ID argument.", true}, {},
       "", "Please provide the JOB-ID argument.", true, true, "", ""},
      {"none wanted", both, {G::kKnox, P::kNone, "Incorrect Usage.", false},
       {"x"}, "", "Incorrect Usage.", true, true, "", ""},
      {"at least one wanted", both,
       {G::kKnox, P::kAtLeastOne, "Missing COMMAND.", false}, {}, "",
       "Missing COMMAND.", true, true, "", ""},
  };
  frame::Client client = testing::NewTestClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame::ExitStatus() = 0;
    Setting s(c.store);
    DeclaredCommand command(plainCommand(nullptr));
    // With the password given, only the user is left to find. A start that went on to the
    // credentials too early would print bob's name or a prompt, and the output check would catch
    // it.
    std::vector<std::string> args = {"--password=pw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    bool made = false;
    // The callback records whether the options were made: not when a gateway is missing, but
    // already so when a wrong argument count stops the start.
    ClusterArgs options(command, [&made](ClusterArgs&) { made = true; });
    ClusterStart start = StartClusterCommand(
        {command, s.ui(), client, s.context(), args}, options, c.rule);
    EXPECT_EQ(s.out(), c.want_out);
    EXPECT_EQ(made, c.want_options);
    EXPECT_EQ(!start, !c.want_failure.empty());
    EXPECT_EQ(start.failure.error.Text(), c.want_failure);
    EXPECT_EQ(start.failure.with_usage, c.want_usage);
    if (start) {
      EXPECT_EQ(start.endpoint, c.want_endpoint);
      EXPECT_EQ(start.ambari, c.want_ambari);
    }
  }
}

TEST_F(ArgsTest, TheAdapterShowsTheOutcomeOnce) {
  // Say on call.ui prints while the run is under way, whereas show is stored in the outcome and
  // called after the run returns. A failure therefore keeps "on the way" but drops "shown". A
  // status of 3 without an error still shows its record and becomes the exit status.
  struct {
    std::string name;
    RunFunction run;
    std::string want_out;  // "USAGE" stands for the full usage
    int want_status;
  } cases[] = {
      {"a failure hides what the run would show",
       [](const CommandCall& call) {
         call.ui.Say("on the way");
         Outcome o(Error::Failed("it broke"));
         o.show = [](frame::UI& ui) { ui.Say("shown"); };
         return o;
       },
       "on the way\nFAILED\nit broke\n\n", 1},
      {"a usage failure",
       [](const CommandCall&) {
         return Outcome::UsageFailure("Incorrect Usage.");
       },
       "FAILED\nIncorrect Usage.\n\nUSAGE\n", 1},
      {"a success shows its record",
       [](const CommandCall& call) {
         call.ui.Say("on the way");
         Outcome o;
         o.show = [](frame::UI& ui) { ui.Say("shown"); };
         return o;
       },
       "on the way\nshown\n", 0},
      {"a success that tells by its status",
       [](const CommandCall&) {
         Outcome o;
         o.status = 3;
         o.show = [](frame::UI& ui) { ui.Say("shown"); };
         return o;
       },
       "shown\n", 3},
      {"nothing to show", [](const CommandCall&) { return Outcome(); }, "", 0},
  };
  frame::Client client = testing::NewTestClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame::ExitStatus() = 0;
    Setting s("{}");
    DeclaredCommand command(plainCommand(c.run));
    command.Run(s.ui(), client, s.context(), {});
    std::string want = c.want_out;
    // The full usage comes from the command, which exists only inside the loop, so the placeholder
    // is replaced here; 5 is the length of USAGE.
    if (size_t at = want.find("USAGE"); at != std::string::npos) {
      want.replace(at, 5, command.fullUsage());
    }
    EXPECT_EQ(s.out(), want);
    EXPECT_EQ(frame::ExitStatus(), c.want_status);
  }
}

}  // namespace
}  // namespace mc::commands
