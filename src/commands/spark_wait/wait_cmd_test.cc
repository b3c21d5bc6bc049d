/*
 * Runs spark-job-wait as a separate process against a fake HTTPS server and checks its exit
 * status, its output and the requests it makes. The fixture points the plugin's store at the fake
 * server, and Run puts the command name and credentials in front of what a test supplies. The
 * duration test calls DurationFlag directly instead. The signal test starts the process itself,
 * since it needs the process ID while the wait is still going on.
 */
#include "commands/spark_wait/wait_cmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/background_process.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

// The full usage: the option descriptions padded to the longest plus one.
std::string usage() {
  // Names are padded to eight characters, the length of "password" and "logLines", so that "value"
  // lines up in each row.
  const std::pair<const char*, const char*> options[] = {
      {"user    ", "A user with authority to access the cluster"},
      {"password", "A password for the cluster user"},
      {"timeout ",
       "Stop waiting after this long, e.g. 90s, 30m or 2h (the job keeps "
       "running). No limit unless given"},
      {"logLines",
       "Number of lines of the Spark driver's stderr to show when the job did "
       "not succeed; 0 shows none. Default 50"},
  };
  std::string text =
      "NAME:\n   spark-job-wait - Wait for a Spark job on the Marlow Compute "
      "cluster to finish\n\nUSAGE:\n   qln mc spark-job-wait [--user <user>] "
      "[--password <password>] [--timeout <duration>] [--logLines <n>] "
      "JOB-ID\n   JOB-ID is the identifier for the job. This value is "
      "returned from spark-submit, spark-job-status or spark-job-statuses\n\n"
      "OPTIONS:\n";
  // The logLines text, options[3], has to stay the longest. The padding below is an unsigned
  // subtraction, so a description more than one character longer would wrap to a huge count and
  // make the string constructor throw.
  const size_t width = std::string(options[3].second).size() + 1;
  for (const auto& [name, description] : options) {
    std::string d = description;
    text += std::string("   --") + name + " value " + d +
            std::string(width - d.size(), ' ') + "\n";
  }
  return text + "\n";
}

class JobWaitCmdTest : public ::testing::Test {
 protected:
  // The endpoint is stored without a port and the fake server's port goes in as knoxPort. The
  // program joins the two, as the "Contacting endpoint" line in the outcome test shows.
  void SetUp() override {
    home_.SetStore(nlohmann::json{{"endpoint", "https://127.0.0.1"},
                                  {"knoxPort", server_.port()}}
                       .dump());
  }
  // The arguments are taken by value, so the insertion at the front does not touch the caller's
  // list. SSL_CERT_FILE names the test CA for the child process, which connects over https.
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"spark-job-wait", "--user", "alice", "--password", "pw"});
    return home_.Run(args, "",
                     {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}});
  }

  FakeServer server_;
  mc::testing::PluginHome home_;
};

TEST_F(JobWaitCmdTest, BadOptionValuesAreRefusedByTheParser) {
  // The twenty-digit logLines value is well formed but exceeds int64_t, whose maximum has nineteen
  // digits, so it gets a range error and not a parse error.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--timeout", "90"},
       R"(invalid value "90" for flag -timeout: time: missing unit in duration "90")"},
      {{"--timeout", "2d"},
       R"(invalid value "2d" for flag -timeout: time: unknown unit "d" in duration "2d")"},
      {{"--timeout=abc"},
       R"(invalid value "abc" for flag -timeout: time: invalid duration "abc")"},
      {{"--timeout", "-5m"},
       R"(invalid value "-5m" for flag -timeout: time: invalid duration "-5m")"},
      {{"--timeout", "0s"},
       R"(invalid value "0s" for flag -timeout: duration must be positive)"},
      {{"--timeout", ""},
       R"(invalid value "" for flag -timeout: time: invalid duration "")"},
      {{"--logLines", "-1"},
       R"(invalid value "-1" for flag -logLines: must not be negative)"},
      {{"--logLines", "ten"},
       R"(invalid value "ten" for flag -logLines: parse error)"},
      {{"--logLines", "2.5"},
       R"(invalid value "2.5" for flag -logLines: parse error)"},
      {{"--logLines", "99999999999999999999"},
       R"(invalid value "99999999999999999999" for flag -logLines: value out of range)"},
      {{"--timeout"}, "flag needs an argument: -timeout"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // A valid job ID is added so that the option value is the only fault. The lone "--timeout"
    // goes without, because the parser would take "7" as its value and the missing-argument
    // message would not appear.
    if (args.size() > 1 || args[0].find('=') != std::string::npos) {
      args.push_back("7");
    }
    ProcessResult r = Run(args);
    // A parser refusal has three parts: status 2, the message alone on stderr, and the usage on
    // stdout.
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, usage()) << c.message;
  }
  ProcessResult help = Run({"-h"});
  EXPECT_EQ(help.exit_code, 2);
  EXPECT_EQ(help.out, usage());
  // The count covers the whole loop and the help call, so none of them may reach the server.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(JobWaitCmdTest, DurationsTakeGosForms) {
  struct Case {
    const char* text;
    // Expected value in milliseconds: 1h30m is 3600000 + 1800000 = 5400000, the same as 1.5h.
    int64_t millis;
  } cases[] = {{"90s", 90000},     {"30m", 1800000}, {"2h", 7200000},
               {"1h30m", 5400000}, {"1.5h", 5400000}, {"250ms", 250}};
  for (const Case& c : cases) {
    DurationFlag d;
    Error e = d.Set(c.text);
    // This must be an ASSERT, because the next check dereferences the optional, which holds
    // nothing until a Set has succeeded.
    ASSERT_FALSE(e) << c.text << ": " << e.Text();
    EXPECT_EQ(d.value()->count(), c.millis) << c.text;
    // The text comes back as typed, so "1h30m" and "1.5h" stay different strings although their
    // values are equal.
    EXPECT_EQ(d.String(), c.text);
  }
}

TEST_F(JobWaitCmdTest, NeedsExactlyOneJobID) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, std::vector<std::string>{"1", "2"}}) {
    ProcessResult r = Run(args);
    // A wrong number of job IDs gives status 1 with everything on stdout, unlike the status 2 of
    // an option the parser refuses.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "FAILED\nExpected arguments missing.\nPlease provide the "
                     "JOB-ID argument.\n\n" +
                         std::string(usage()));
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// The exit status reaches the process: 0, 3 for a job that did not
// succeed, 1 for a failure.
TEST_F(JobWaitCmdTest, TheOutcomeIsTheExitStatus) {
  // The ID appears both in Livy's answers and in the YARN path, and the two must agree for the
  // program's YARN request to match the route set up below.
  const std::string app = "application_1_0001";
  const std::string yarn =
      "/gateway/default/resourcemanager/v1/cluster/apps/" + app;
  struct Case {
    Answer livy;
    Answer yarn;
    int status;
  } cases[] = {
      {Answer::JSON(200, R"({"id":7,"state":"success","appId":")" + app + "\"}"),
       Answer::JSON(200, R"({"app":{"state":"FINISHED","finalStatus":"SUCCEEDED"}})"),
       0},
      {Answer::JSON(200, R"({"id":7,"state":"dead","appId":")" + app + "\"}"),
       Answer::JSON(200, R"({"app":{"state":"FAILED","finalStatus":"FAILED"}})"),
       3},
      {Answer::JSON(401, ""), Answer::JSON(401, ""), 1},
  };
  for (const Case& c : cases) {
    // Each round registers the same two paths again and relies on the newer answer taking the
    // place of the earlier one.
    server_.On("GET", "/gateway/default/livy/v1/batches/7", c.livy);
    server_.On("GET", yarn, c.yarn);
    ProcessResult r = Run({"--logLines", "0", "7"});
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    // rfind with position 0 can match only at the very start, so this checks the opening lines and
    // leaves the rest of the output free.
    EXPECT_EQ(r.out.rfind("Contacting endpoint 'https://127.0.0.1:" +
                              std::to_string(server_.port()) +
                              "'...\nWaiting for job '7' to finish. Will "
                              "check every 10 seconds. Press Control C to "
                              "stop waiting.\n",
                          0),
              0u)
        << r.out;
  }
}

// Each signal is sent to the running program once the wait has begun; the
// job is left alone and the status says which signal ended the wait.
TEST_F(JobWaitCmdTest, InterruptAndTerminationEndTheWait) {
  using namespace std::chrono_literals;
  // The job never leaves the running state, so the wait cannot end by itself and only the signal
  // can finish it.
  server_.On("GET", "/gateway/default/livy/v1/batches/7",
             Answer::JSON(200, R"({"id":7,"state":"running"})"));
  for (int sig : {SIGINT, SIGTERM}) {
    std::string out_file = home_.path() + "/out.txt";
    std::vector<std::string> args = {MC_BINARY_PATH, "spark-job-wait", "--user",
                                     "alice",        "--password",     "pw",
                                     "7"};
    const std::vector<std::string> env =
        mc::testing::PluginEnvironment(home_.path());
    const pid_t pid = mc::testing::StartProcess(args, env, out_file);
    ASSERT_NE(pid, -1);
    // The limit keeps the loop from spinning forever if the state line never appears; the signal
    // is sent in either case.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // The state line shows that the program has polled the job at least once, so the signal
    // arrives during the wait and not during start-up.
    while (mc::testing::ReadWholeFile(out_file).find("State 'running'") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false for a process killed by the signal itself, so the program has to catch
    // the signal and exit on its own.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    // The usual shell convention: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    std::string out = mc::testing::ReadWholeFile(out_file);
    EXPECT_NE(out.find("State 'running'\n\n\nUser cancel requested.\n\nUse "
                       "'qln mc spark-job-status 7' to obtain the status of "
                       "the job.\n"),
              std::string::npos)
        << out;
  }
  // Seeing GET alone, over both rounds, shows that cancelling the wait sent no request to delete
  // or change the job.
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.method, "GET");
}

}  // namespace
}  // namespace mc::commands
