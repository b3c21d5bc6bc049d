/*
 * Runs the spark-submit command as a separate process against a fake HTTPS gateway and checks its
 * exit code, its printed text and the requests it sent. The fixture points the stored settings at
 * the fake server; a test registers canned answers, calls Submit, then compares the output with
 * Report and the recorded bodies with Posts. Answers have to be registered before the run that
 * needs them. The last two tests call RepeatCommandLine and ShellQuote directly and use no server.
 */
#include "commands/spark_submit/submit_cmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/kit/common.h"
#include "testing/background_process.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"

extern char** environ;

namespace mc::commands {
namespace {

using namespace std::chrono_literals;
using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

constexpr char kBatches[] = "/gateway/default/livy/v1/batches";
constexpr char kBatch7[] = "/gateway/default/livy/v1/batches/7";
// The null appId leaves the program without an application ID, so a run that is not asynchronous
// has to go on and wait for one.
constexpr char kCreated[] = R"({"id":7,"state":"starting","appId":null})";

class SubmitCmdTest : public ::testing::Test {
 protected:
  // Both gateway ports lead to the one fake server, so its request list covers traffic meant for
  // either, and a count of zero means that neither was contacted through these settings.
  void SetUp() override {
    home_.SetStore(nlohmann::json{{"endpoint", "https://127.0.0.1"},
                                  {"knoxPort", server_.port()},
                                  {"ambariPort", server_.port()}}
                       .dump());
    gateway_ = "https://127.0.0.1:" + std::to_string(server_.port());
  }
  std::map<std::string, std::string> Env() const {
    return {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}};
  }
  // Runs the program to its end and returns its exit code and output. The command name and
  // credentials go in front, so callers pass only further options and FILE; the same password
  // value is later searched for in the output to show that it does not leak.
  ProcessResult Submit(std::vector<std::string> args,
                       std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(),
                {"spark-submit", "--user", "alice", "--password", "s3cr3tpw"});
    auto env = Env();
    // Inserting into a map keeps keys that are already there, so extra can add variables but
    // cannot replace SSL_CERT_FILE.
    env.insert(extra.begin(), extra.end());
    return home_.Run(args, "", env);
  }
  // Keeps only POSTs to the batches path, in the order the server lists them, so status polls with
  // GET do not disturb the counts.
  std::vector<std::string> Posts() const {
    std::vector<std::string> bodies;
    for (const auto& r : server_.Requests()) {
      if (r.method == "POST" && r.path == kBatches) bodies.push_back(r.body);
    }
    return bodies;
  }
  // The closing block printed once a job is created. An empty app_id gives "Application ID ''",
  // which is what an asynchronous run shows when Livy has not assigned one yet.
  std::string Report(const std::string& app_id) const {
    return "Finished contacting endpoint '" + gateway_ + "'\nOK\nJob ID '7'\n" +
           "Application ID '" + app_id + "'\n";
  }

  FakeServer server_;
  mc::testing::PluginHome home_;
  std::string gateway_;
};

// Bodies are compared as exact text, so the order of the JSON keys matters as well as their
// values. Values meaning "not given" are left out: 0 driver cores, -1 executors and NOTSET for the
// user or queue. A repeated conf key keeps its last value, so a.b=1 then a.b=2 sends "2", and conf
// keys are sent sorted, a before z, whatever order they were typed in.
TEST_F(SubmitCmdTest, SendsTheOptionsGivenAndNothingElse) {
  server_.On("POST", kBatches, Answer::JSON(201, kCreated));
  struct Case {
    std::vector<std::string> args;
    const char* body;
  } cases[] = {
      {{"app.py"}, R"({"file":"app.py"})"},
      {{"--driverCores", "2", "--executorCores", "4", "app.jar"},
       R"({"file":"app.jar","driverCores":2,"executorCores":4})"},
      {{"--driverCores", "0", "--numExecutors", "-1", "--proxyUser", "NOTSET",
        "--queue", "NOTSET", "app.jar"},
       R"({"file":"app.jar"})"},
      {{"--conf", "a.b=1", "--conf", "a.b=2", "x.py"},
       R"({"file":"x.py","conf":{"a.b":"2"}})"},
      {{"--name", "n", "--conf", "z=last", "--conf", "a=first", "--queue", "q",
        "--archives", "a.zip", "--numExecutors", "3", "--executorMemory", "2g",
        "--driverMemory", "1g", "--files", "f1", "--files", "f2", "--pyFiles",
        "p.py", "--jars", "j.jar", "--args", "one", "--args", "two words",
        "--className", "Main", "--proxyUser", "bob", "hdfs:///app.jar"},
       R"({"file":"hdfs:///app.jar","proxyUser":"bob","className":"Main",)"
       R"("args":["one","two words"],"jars":["j.jar"],"pyFiles":["p.py"],)"
       R"("files":["f1","f2"],"driverMemory":"1g","executorMemory":"2g",)"
       R"("numExecutors":3,"archives":["a.zip"],"queue":"q","name":"n",)"
       R"("conf":{"a":"first","z":"last"}})"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--asynchronous"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = Submit(args, {{"QUELLON_TRACE", "true"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Contacting endpoint '" + gateway_ + "'...\n" + Report(""))
        << c.body;
    auto posts = Posts();
    // The server keeps its requests across the loop, so the total must grow by exactly one per
    // case: a second POST from one run fails here. Stopping on a mismatch also keeps back() from
    // being called on an empty list.
    ASSERT_EQ(posts.size(), ++n);
    EXPECT_EQ(posts.back(), c.body);
    EXPECT_NE(r.err.find("DEBUG: INPUTS PROVIDED"), std::string::npos);
    EXPECT_NE(r.err.find("DEBUG: PROCESSED INPUTS"), std::string::npos);
    EXPECT_EQ(r.out.find("s3cr3tpw"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cr3tpw"), std::string::npos) << r.err;
  }
  const auto req = server_.Requests().back();
  EXPECT_EQ(req.Header("X-Requested-By"), "livy");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
}

// The conf pairs in the DEBUG lines are a JSON object, so a secret among
// them is hidden there as in the request body's trace.
TEST_F(SubmitCmdTest, DebugLinesHideASecretConf) {
  server_.On("POST", kBatches, Answer::JSON(201, kCreated));
  ProcessResult r =
      Submit({"--asynchronous", "--conf", "spark.password=c0nfs3cret", "--conf",
              "spark.app.name=my app", "--conf", "a=x\"y", "app.py"},
             {{"QUELLON_TRACE", "true"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("c0nfs3cret"), std::string::npos) << r.err;
  // Keys appear sorted and the quote in x"y is escaped, which shows that the pairs are printed as
  // real JSON. Only the password's value is replaced; its key stays readable.
  const std::string conf =
      R"( conf {"a":"x\"y","spark.app.name":"my app",)"
      R"("spark.password":"[PRIVATE DATA HIDDEN]"})"
      "\n";
  for (const char* title : {"DEBUG: INPUTS PROVIDED\n", "DEBUG: PROCESSED INPUTS\n"}) {
    size_t at = r.err.find(title);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(conf, at), std::string::npos) << r.err;
  }
  // Hiding applies to the trace alone: Livy must still receive the real value, or the job would
  // run with the placeholder as its password.
  ASSERT_EQ(Posts().size(), 1u);
  EXPECT_NE(Posts()[0].find(R"("spark.password":"c0nfs3cret")"), std::string::npos);
}

TEST_F(SubmitCmdTest, NeedsExactlyOneFile) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.py", "b.py"}}) {
    ProcessResult r = Submit(args);
    EXPECT_EQ(r.exit_code, 1);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the help text free. No file and two files give the same message, and
    // both are refused before a request is made.
    EXPECT_EQ(r.out.rfind("FAILED\nMissing required argument FILE\n\nNAME:\n", 0),
              0u)
        << r.out;
    EXPECT_EQ(server_.RequestCount(), 0u);
  }
}

// Both gateways are resolved before a failure of either stops the run, so
// every missing setting is shown, the missing endpoint once for each.
TEST_F(SubmitCmdTest, ShowsEveryMissingGatewaySettingBeforeStopping) {
  const std::string usage = "Endpoint usage:\n" + EndpointBriefUsage() + "\n\n";
  // An absent endpoint hides the port check for that gateway: the empty store lacks both ports
  // too, yet only the endpoint message appears, twice. With an endpoint present, just the missing
  // port is named.
  const std::string no_endpoint =
      "FAILED\nEndpoint was not set or found. Call endpoint first.\n" + usage;
  struct Case {
    nlohmann::json store;
    std::string out;
  } cases[] = {
      {nlohmann::json::object(), no_endpoint + no_endpoint},
      {{{"endpoint", "https://127.0.0.1"}, {"knoxPort", 443}},
       "FAILED\nPort ambariPort was not set or found. Call endpoint first.\n" +
           usage},
      {{{"endpoint", "https://127.0.0.1"}, {"ambariPort", 443}},
       "FAILED\nPort knoxPort was not set or found. Call endpoint first.\n" +
           usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store.dump());
    home_.SetStore(c.store.dump());
    ProcessResult r = Submit({"app.py"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SubmitCmdTest, AFailedUploadSubmitsNothing) {
  // No answer is registered for an upload and the test creates no local.py, so staging cannot
  // succeed. The run must stop there, since a job submitted now would refer to a file that was
  // never staged.
  ProcessResult r = Submit({"--upload", "--asynchronous", "local.py"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nUpload Failed: "), std::string::npos) << r.out;
  EXPECT_TRUE(Posts().empty());
}

TEST_F(SubmitCmdTest, CreationFailures) {
  // Pairs a server answer with the start of the expected message. A JSON object body is quoted as
  // it came, a JSON string loses its own quotes, and an empty body drops the "Message:" part. The
  // last case shows that a 201 is still a failure when its body cannot be parsed; its text ends at
  // the opening quote, so the detail after it is not pinned.
  struct Case {
    Answer answer;
    std::string message;
  } cases[] = {
      {Answer::JSON(400, R"({"msg":"Rejected"})"),
       R"(Server call failed. Arguments provided are not correct. Message: '{"msg":"Rejected"}')"},
      {Answer::JSON(400, R"("Unrecognized field")"),
       "Server call failed. Arguments provided are not correct. Message: "
       "'Unrecognized field'"},
      {Answer::JSON(401, ""),
       "Server call failed. Credentials provided are not correct."},
      {Answer::JSON(502, ""), "Server call failed."},
      {Answer::Text(500, "<html>down</html>"),
       "Server call failed. Message: '<html>down</html>'"},
      {Answer::JSON(201, "not json"), "Server call failed. Message: '"},
  };
  for (const Case& c : cases) {
    // Registers the same route again on every turn; the test relies on the latest answer being the
    // one served.
    server_.On("POST", kBatches, c.answer);
    ProcessResult r = Submit({"app.py"});
    EXPECT_EQ(r.exit_code, 1) << c.message;
    std::string head = "Contacting endpoint '" + gateway_ + "'...\nFAILED\n";
    EXPECT_EQ(r.out.rfind(head + c.message, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Waiting"), std::string::npos);
  }
}

TEST_F(SubmitCmdTest, AnApplicationIDAtCreationNeedsNoWait) {
  // No GET answer is registered because none should be needed: with appId present at creation the
  // output goes straight to the report, without the "Waiting" text or the final "Done".
  server_.On("POST", kBatches,
             Answer::JSON(201, R"({"id":7,"appId":"application_1_7"})"));
  ProcessResult r = Submit({"app.py"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Contacting endpoint '" + gateway_ + "'...\n" +
                       Report("application_1_7"));
}

TEST_F(SubmitCmdTest, WaitsOneTickForTheApplicationID) {
  server_.On("POST", kBatches, Answer::JSON(201, kCreated));
  server_.On("GET", kBatch7,
             Answer::JSON(200, R"({"id":7,"appId":"application_1_7"})"));
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = Submit({"app.py"});
  // The first check comes a full 10-second tick after the wait starts, not at once. The bound is 9
  // seconds to leave some slack, and the test really takes that long to run.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Contacting endpoint '" + gateway_ + "'...\nJob ID '7'\n"
            "Waiting for job to return application ID. Will check every 10 "
            "seconds, and stop checking after 2 minutes. Press Control C to "
            "stop waiting.\n" +
                Report("application_1_7") + "Done\n");
}

// Each signal is sent to the running program once the wait has begun.
TEST_F(SubmitCmdTest, InterruptAndTerminationEndTheWait) {
  server_.On("POST", kBatches, Answer::JSON(201, kCreated));
  // The answer never carries an appId, so within the two-minute limit only the signal can end the
  // wait.
  server_.On("GET", kBatch7, Answer::JSON(200, R"({"id":7})"));
  for (int sig : {SIGINT, SIGTERM}) {
    std::string out_file = home_.path() + "/out.txt";
    std::vector<std::string> args = {MC_BINARY_PATH, "spark-submit",
                                     "--user",       "alice",
                                     "--password",   "pw",
                                     "app.py"};
    const std::vector<std::string> env =
        mc::testing::PluginEnvironment(home_.path());
    const pid_t pid = mc::testing::StartProcess(args, env, out_file);
    ASSERT_NE(pid, -1);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // The prompt in the output file is the sign that the wait has begun. A signal sent earlier
    // could reach the process before it is ready to handle it. If the deadline passes, the signal
    // is sent anyway and the checks below report the failure.
    while (mc::testing::ReadWholeFile(out_file).find("Press Control C") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // True only if the process ended by exiting itself; one killed by the signal's default action
    // would fail here. Cancelling the wait counts as success, hence status 0, because the job
    // itself goes on.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = mc::testing::ReadWholeFile(out_file);
    EXPECT_NE(out.find("stop waiting.\n\n\nUser cancel requested.\n\nUse 'qln mc "
                       "spark-job-status 7' to obtain the status of the job.\n"
                       "Done\n"),
              std::string::npos)
        << out;
  }
}

TEST(RepeatCommandLineTest, QuotesWhatAShellWouldReadDifferently) {
  models::SparkSubmitRequest r;
  r.File = "hdfs://nn:8020/user/alice/cli/u/app.py";
  EXPECT_EQ(RepeatCommandLine("alice", "pw", r, false),
            "qln mc spark-submit --user alice --password <YOUR PASSWORD HERE>  "
            "hdfs://nn:8020/user/alice/cli/u/app.py\n\n");
  // An empty password drops the whole --password option instead of showing the placeholder. The
  // doubled spaces and the two closing newlines are part of the exact text expected.
  EXPECT_EQ(RepeatCommandLine("alice", "", r, true),
            "qln mc spark-submit --user alice  --asynchronous "
            "hdfs://nn:8020/user/alice/cli/u/app.py\n\n");

  // A single quote cannot appear inside single quotes, so it's becomes 'it'\''s': close, an
  // escaped quote, reopen. a%b stays bare because % is in the plain set. A conf pair is quoted as
  // a whole, 'a=b c', and pairs come out by key, a before z.
  r.Args = {"two words", "it's", "$HOME", "a%b"};
  r.DriverCores = 2;
  r.Name = "x;rm -rf /";
  r.Conf = {{"z", "1"}, {"a", "b c"}};
  EXPECT_EQ(RepeatCommandLine("alice", "pw", r, false),
            "qln mc spark-submit --user alice --password <YOUR PASSWORD HERE> "
            "--args 'two words' --args 'it'\\''s' --args '$HOME' --args a%b "
            "--driverCores 2 --name 'x;rm -rf /' --conf 'a=b c' --conf z=1  "
            "hdfs://nn:8020/user/alice/cli/u/app.py\n\n");
}

// The empty string must become '' or the shell would drop the argument altogether. A lone quote
// gives two empty quoted parts around an escaped quote.
TEST(ShellQuoteTest, Cases) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain-_./:=@%+,09", "plain-_./:=@%+,09"},
      {"a b", "'a b'"},
      {"", "''"},
      {"'", "''\\'''"},
      {"a\"b", "'a\"b'"},
      {"*", "'*'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mc::commands
