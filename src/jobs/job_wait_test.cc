/*
 * Runs WaitForJob against a fake gateway and checks its exit status, the text it prints and the
 * requests it sends. A test first registers scripted Livy and YARN answers, then calls Wait, which
 * builds the request with timings of milliseconds and takes signals from a fake, and last reads
 * out_ and server_. Wait clears out_, but server_ keeps its requests for the whole test, so counts
 * over repeated waits are taken as differences. The second fixture adds an aggregated log file in
 * a WebHDFS folder, so that reading the driver's stderr can be tested the same way.
 */
#include "jobs/job_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "frame/platform/io.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "testing/fake_interrupts.h"
#include "testing/fake_server.h"
#include "testing/process.h"
#include "testing/tfile_writer.h"

namespace mc::jobs {
namespace {

using namespace std::chrono_literals;
using mc::testing::Answer;
using mc::testing::FakeInterrupts;
using mc::testing::FakeServer;
using mc::testing::ReceivedRequest;
using nlohmann::json;

// The same application ID ends kYarn and kFolder below and is the ID in the reports, so the three
// strings have to change together. Likewise the 7 that ends kLivy is the job ID Wait passes.
constexpr char kApp[] = "application_1700000000000_0007";
constexpr char kDriver[] = "container_1700000000000_0007_01_000001";
constexpr char kLivy[] = "/gateway/default/livy/v1/batches/7";
constexpr char kYarn[] =
    "/gateway/default/resourcemanager/v1/cluster/apps/"
    "application_1700000000000_0007";
constexpr char kFolder[] =
    "/gateway/default/webhdfs/v1/app-logs/livy/logs/"
    "application_1700000000000_0007";
constexpr char kNodeFile[] = "worker1.example.com_45454";

// With no app the batch still has an appId key, holding null, as before YARN has accepted the job.
// The single log line l1 is what the final block prints as "Log lines 'l1'".
std::string batch(const std::string& state, const std::string& app = "") {
  json b{{"id", 7}, {"state", state}, {"appInfo", json::object()},
         {"log", json::array({"l1"})}};
  b["appId"] = app.empty() ? json() : json(app);
  return b.dump();
}

// The report is always about kApp. The default log aggregation status, SUCCEEDED, means a failed
// job's logs can be read without waiting; tests of the log wait pass another one.
std::string report(const std::string& state, const std::string& final_status,
                   const std::string& diagnostics = "",
                   const std::string& logs = "SUCCEEDED") {
  return json{{"app",
               {{"id", kApp},
                {"state", state},
                {"finalStatus", final_status},
                {"diagnostics", diagnostics},
                {"logAggregationStatus", logs}}}}
      .dump();
}

// YARN's attempts of the application: one, whose AM container is
// container_id, its logs link naming the driver's container.
std::string attempts(const std::string& container_id) {
  // Only containerId follows the argument; the logs link names kDriver even when a test passes a
  // hostile ID, so the two can differ.
  return json{{"appAttempts",
               {{"appAttempt",
                 {{{"id", 1},
                   {"containerId", container_id},
                   {"logsLink", std::string("http://worker1.example."
                                            "com:8042/node/containerlogs/") +
                                    kDriver + "/alice"}}}}}}}
      .dump();
}

// A fake gateway that answers each path from a script: the n-th request
// gets the n-th answer, and the last answer repeats.
class JobWaitTest : public ::testing::Test {
 protected:
  // Colours are off so that the expected texts can be compared byte for byte, without colour
  // sequences around the server's words.
  void SetUp() override { frame::SetColorsForTesting(false); }

  // The handler outlives this call and runs on the server's side, so it shares ownership of the
  // answers and of an atomic counter. Calling it again for a path starts a new script from its
  // first answer.
  void Script(const std::string& path, std::vector<Answer> answers) {
    auto count = std::make_shared<std::atomic<size_t>>(0);
    auto shared = std::make_shared<std::vector<Answer>>(std::move(answers));
    server_.On("GET", path, [count, shared](const ReceivedRequest&) {
      // The counter's old value is the index, capped at the last answer: with two answers,
      // requests 1, 2 and 3 get indexes 0, 1 and 1. The cap is size() - 1, which would wrap for an
      // empty list, so a script needs at least one answer.
      size_t n = (*count)++;
      return (*shared)[std::min(n, shared->size() - 1)];
    });
  }
  void Livy(std::vector<Answer> answers) { Script(kLivy, std::move(answers)); }
  void Yarn(std::vector<Answer> answers) { Script(kYarn, std::move(answers)); }

  // Tests that expect no signal leave interrupt_after at -1ms. A signal that does arrive shows in
  // the result as 128 plus its number.
  int Wait(std::chrono::milliseconds interrupt_after = -1ms, int signal = 2,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt,
           int64_t log_lines = 50) {
    out_.clear();
    // The values follow the member order of JobWaitRequest. The timeout's text is "90s" whatever
    // its length, so that a test can tell the option as typed from the time really waited.
    JobWaitRequest request{mc::testing::WithCredentials(
                               mc::testing::NewTestClient(), {"alice", "pw"}),
                           gateway_.empty() ? server_.URL() : gateway_,
                           "7",
                           timeout,
                           timeout ? "90s" : "",
                           log_lines};
    // In order: 10ms between polls, 500ms of outage, 1s for the logs and 10ms between looks at
    // them. Messages give whole seconds or minutes, which is why the expected texts say 0.
    JobWaitTimings timings{10ms, 500ms, 1s, 10ms};
    return WaitForJob(
        *ui_,
        [&] {
          return std::make_unique<FakeInterrupts>(interrupt_after, signal);
        },
        std::move(request), timings);
  }

  // Counts exact matches only, so a request for the application's appattempts is not counted as
  // one for kYarn.
  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    for (const ReceivedRequest& r : server_.Requests()) n += r.path == path;
    return n;
  }

  FakeServer server_;
  std::string gateway_;  // when set, instead of the fake server
  frame::StringReader in_{""};
  frame::StringWriter out_;
  // Has to stay below in_ and out_: members are built in the order of their declaration, and this
  // initialiser uses both. It is also destroyed before them.
  std::unique_ptr<frame::UI> ui_ = frame::NewUI(in_, out_);
};

const char kStart[] =
    "Waiting for job '7' to finish. Will check every 0 seconds. Press Control "
    "C to stop waiting.\n";

// The wait prints this once polling is over and before the batch details, so it also marks where
// the state lines end. A wait that ends in FAILED does not get here.
std::string finished(const FakeServer& server) {
  return "Finished contacting endpoint '" + server.URL() + "'\nOK\n";
}

// Each sequence of Livy states and YARN reports, and how the wait ends.
TEST_F(JobWaitTest, StateSequencesAndTheirExitStatuses) {
  // lines is compared exactly, tail only with the end of the output. In "succeeds" Livy answers
  // starting, running, running, success: the second running prints nothing, as only changes are
  // shown, and the application ID is printed once, ahead of the state that came with it.
  struct Case {
    const char* name;
    std::vector<Answer> livy;
    std::vector<Answer> yarn;
    int status;
    std::string lines;  // between the start and the final block
    std::string tail;   // after the batch details
  } cases[] = {
      {"succeeds",
       {Answer::JSON(200, batch("starting")),
        Answer::JSON(200, batch("running", kApp)),
        Answer::JSON(200, batch("running", kApp)),
        Answer::JSON(200, batch("success", kApp))},
       {Answer::JSON(200, report("FINISHED", "SUCCEEDED"))},
       0,
       "State 'starting'\nApplication ID '" + std::string(kApp) +
           "'\nState 'running'\nState 'success'\n",
       "YARN final status 'SUCCEEDED'\n"},
      {"dies",
       {Answer::JSON(200, batch("running", kApp)),
        Answer::JSON(200, batch("dead", kApp))},
       {Answer::JSON(200, report("FINISHED", "FAILED", "exit code 1"))},
       3,
       "Application ID '" + std::string(kApp) +
           "'\nState 'running'\nState 'dead'\n",
       "YARN final status 'FAILED'\nYARN diagnostics 'exit code 1'\n"},
      {"killed before YARN had it",
       {Answer::JSON(200, batch("starting")),
        Answer::JSON(200, batch("killed"))},
       {},
       3,
       "State 'starting'\nState 'killed'\n",
       ""},
      {"an error without an application",
       {Answer::JSON(200, batch("error"))},
       {},
       3,
       "State 'error'\n",
       ""},
      // Livy and YARN disagree: YARN's final status decides.
      {"Livy success, YARN FAILED",
       {Answer::JSON(200, batch("success", kApp))},
       {Answer::JSON(200, report("FINISHED", "FAILED",
                                 "lost executors\n\x1b[2Jcleared"))},
       3,
       "Application ID '" + std::string(kApp) + "'\nState 'success'\n",
       // The server's text reaches the terminal with its escapes shown.
       "YARN final status 'FAILED'\nYARN diagnostics 'lost executors\n"
       "\\x1b[2Jcleared'\n"},
      {"Livy dead, YARN SUCCEEDED",
       {Answer::JSON(200, batch("dead", kApp))},
       {Answer::JSON(200, report("FINISHED", "SUCCEEDED"))},
       0,
       "Application ID '" + std::string(kApp) + "'\nState 'dead'\n",
       "YARN final status 'SUCCEEDED'\n"},
      // Livy calls it over while YARN still runs it: the wait follows YARN.
      {"Livy ends first",
       {Answer::JSON(200, batch("success", kApp))},
       {Answer::JSON(200, report("RUNNING", "UNDEFINED", "", "NOT_START")),
        Answer::JSON(200, report("FINISHED", "KILLED", "killed by bob"))},
       3,
       "Application ID '" + std::string(kApp) +
           "'\nState 'success'\nYARN state 'RUNNING'\n",
       "YARN final status 'KILLED'\nYARN diagnostics 'killed by bob'\n"},
  };
  for (const Case& c : cases) {
    Livy(c.livy);
    // The cases without YARN answers have batches without an application ID, so there is no
    // application to ask about.
    if (!c.yarn.empty()) Yarn(c.yarn);
    // Zero log lines keep the driver's stderr out of the output, so a failed job's output ends
    // with YARN's lines, as tail expects.
    int status = Wait(-1ms, 2, std::nullopt, 0);
    EXPECT_EQ(status, c.status) << c.name;
    std::string out = out_.str();
    // If the marker is missing, find gives npos and substr returns the whole output, so the
    // comparison fails and shows everything that was printed.
    EXPECT_EQ(out.substr(0, out.find("Finished contacting")),
              kStart + c.lines)
        << c.name;
    EXPECT_NE(out.find(finished(server_)), std::string::npos) << c.name;
    // The size is checked first because the subtraction is unsigned and would wrap when the output
    // is shorter than the tail.
    EXPECT_TRUE(out.size() >= c.tail.size() &&
                out.compare(out.size() - c.tail.size(), c.tail.size(),
                            c.tail) == 0)
        << c.name << ":\n" << out;
  }
}

TEST_F(JobWaitTest, TheFinalBlockIsSparkJobStatusesAndNothingIsAskedTwice) {
  Livy({Answer::JSON(200, batch("success", kApp))});
  Yarn({Answer::JSON(200, report("FINISHED", "SUCCEEDED"))});
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(out_.str(), kStart + std::string("Application ID '") + kApp +
                            "'\nState 'success'\n" + finished(server_) +
                            "App ID '" + kApp +
                            "'\nState 'success'\nLog lines 'l1'\n"
                            "YARN final status 'SUCCEEDED'\n");
  // The answers that ended the wait are also the source of the final block; a second request here
  // would mean the status is fetched again just to print it.
  EXPECT_EQ(requestsTo(kLivy), 1u);
  EXPECT_EQ(requestsTo(kYarn), 1u);
  // Livy and YARN must both get the credentials given with the request, so the header is checked
  // on all requests and not just the first.
  for (const ReceivedRequest& r : server_.Requests()) {
    EXPECT_EQ(r.Header("Authorization"), "Basic YWxpY2U6cHc=") << r.path;
  }
}

// Livy forgets a finished batch; once the application ID is known the
// ResourceManager has the rest.
TEST_F(JobWaitTest, ALivy404AfterTheApplicationIDFallsBackToYARN) {
  Livy({Answer::JSON(200, batch("running", kApp)),
        Answer::JSON(404, R"({"msg":"Session '7' not found."})")});
  Yarn({Answer::JSON(200, report("RUNNING", "UNDEFINED", "", "NOT_START")),
        Answer::JSON(200, report("RUNNING", "UNDEFINED", "", "NOT_START")),
        Answer::JSON(200, report("KILLED", "KILLED", "killed by alice"))});
  // YARN's two RUNNING reports give one state line. The final block then mixes both sources: the
  // state is YARN's KILLED, while the log lines are those of the last batch Livy returned before
  // its 404.
  EXPECT_EQ(Wait(-1ms, 2, std::nullopt, 0), 3);
  EXPECT_EQ(out_.str(),
            kStart + std::string("Application ID '") + kApp +
                "'\nState 'running'\nJob '7' is no longer known to Livy; "
                "following application '" + kApp + "' in YARN.\n"
                "YARN state 'RUNNING'\n" + finished(server_) + "App ID '" +
                kApp + "'\nState 'KILLED'\nLog lines 'l1'\n"
                "YARN final status 'KILLED'\n"
                "YARN diagnostics 'killed by alice'\n");
  // One answer with the running batch and one 404. The later looks go to YARN alone, so the count
  // stays at 2 however long the application still runs.
  EXPECT_EQ(requestsTo(kLivy), 2u) << "Livy is not asked again";

  // Without an application ID a 404 means the job does not exist.
  Livy({Answer::JSON(404, R"({"msg":"Session '7' not found."})")});
  // This is a new wait, so the application ID learned by the one above does not count, and the
  // same 404 is now a failure of the command (1) and not of the job (3).
  EXPECT_EQ(Wait(), 1);
  EXPECT_EQ(out_.str(), kStart + std::string("FAILED\nServer call failed. "
                                             "Job '7' was not found.\n\n"));
}

// A refusal ends the wait at once with spark-job-status's failure; a
// gateway that is away is waited for, up to the outage time.
TEST_F(JobWaitTest, FailingPolls) {
  struct Case {
    const char* name;
    Answer answer;
    // A nonzero value is compared for equality below, so 1 means the first refusal ends the wait
    // without another try.
    int max_requests;  // at most this many Livy requests (0: no limit)
    std::string failure;
  } cases[] = {
      {"401", Answer::JSON(401, ""), 1,
       "Server call failed. Credentials provided are not correct."},
      {"500", Answer::JSON(500, R"({"msg":"boom"})"), 1,
       "Server call failed. 'boom'"},
      {"403", Answer::JSON(403, R"({"msg":"no"})"), 1,
       "Server call failed. 'no'"},
      {"503 for good", Answer::Text(503, "down"), 0,
       "Server call failed. 'Error response from server. Status code: 503; "
       "message: down'"},
  };
  for (const Case& c : cases) {
    server_.On("GET", kLivy, c.answer);
    // The cases share one server and one path, so the requests of the earlier cases are
    // subtracted.
    size_t before = requestsTo(kLivy);
    EXPECT_EQ(Wait(), 1) << c.name;
    size_t made = requestsTo(kLivy) - before;
    std::string out = out_.str();
    // Compares the end of the output with the failure and the two line breaks that follow it. In
    // the 503 case the same failure also stands earlier, in the notice, so finding it anywhere
    // would not prove it was the last thing printed.
    EXPECT_TRUE(out.size() > c.failure.size() &&
                out.compare(out.size() - c.failure.size() - 2,
                            c.failure.size() + 2, c.failure + "\n\n") == 0)
        << c.name << ": " << out;
    if (c.max_requests) {
      EXPECT_EQ(made, static_cast<size_t>(c.max_requests)) << c.name;
      EXPECT_EQ(out, kStart + std::string("FAILED\n") + c.failure + "\n\n");
    } else {
      // With 10ms between polls and an outage time of 500ms there is room for far more than two
      // requests, so the bound holds on a slow machine too.
      EXPECT_GT(made, 2u) << "retried until the outage time ran out";
      // rfind from position 0 can match only at the start, which makes this a prefix test. FAILED
      // comes right after the notice: however many polls failed in between, they printed nothing
      // more.
      EXPECT_EQ(out.rfind(std::string(kStart) +
                              "Checking the job failed; trying again for up "
                              "to 0 minutes: " + c.failure + "\nFAILED\n",
                          0),
                0u)
          << out;
    }
  }
}

// Livy has said the job ended; a ResourceManager that refuses the report is
// a failure, never Livy's word taken instead, or a job YARN failed would
// pass for a success.
TEST_F(JobWaitTest, YARNRefusingTheReportAfterLivysEndFails) {
  struct Case {
    const char* name;
    Answer answer;
    std::string failure;
  } cases[] = {
      {"401", Answer::JSON(401, ""),
       "Cannot get the report of YARN application: Missing or bad "
       "authentication"},
      {"403", Answer::JSON(403, ""),
       "Cannot get the report of YARN application: You are forbidden from "
       "making this request"},
      {"403 with a RemoteException",
       Answer::JSON(403, R"({"RemoteException":{"exception":)"
                         R"("ForbiddenException","message":"no \u001b[2J"}})"),
       "Cannot get the report of YARN application because request is "
       "forbidden: no \\x1b[2J"},
      {"500", Answer::Text(500, "boom"),
       "Cannot get the report of YARN application: Error response from "
       "server. Status code: 500; message: boom"},
  };
  for (const Case& c : cases) {
    Livy({Answer::JSON(200, batch("success", kApp))});
    Yarn({c.answer});
    size_t before = requestsTo(kYarn);
    EXPECT_EQ(Wait(), 1) << c.name;
    // The whole output is compared, so this also proves that no final block is printed: neither
    // "Finished contacting" nor a YARN final status comes before FAILED.
    EXPECT_EQ(out_.str(), kStart + std::string("Application ID '") + kApp +
                              "'\nState 'success'\nFAILED\n" + c.failure +
                              "\n\n")
        << c.name;
    EXPECT_EQ(requestsTo(kYarn) - before, 1u) << c.name << " is not retried";
  }
}

// The ResourceManager forgets old applications: after Livy's end a 404
// leaves Livy's final state to decide, and says so.
TEST_F(JobWaitTest, AnApplicationYARNNoLongerKnowsEndsWithLivysState) {
  // An application ID with terminal control characters in it, which must not reach the terminal
  // raw. The two last bytes before _7 are the UTF-8 form of the single control character U+009B.
  const std::string hostile = "application_1\x1b[2J\a\r\b\x7f\xc2\x9b_7";
  const std::string shown =
      "application_1\\x1b[2J\\x07\\r\\x08\\x7f\\u009b_7";
  struct Case {
    const char* state;
    std::string app;
    std::string app_shown;
    int status;
  } cases[] = {
      {"success", kApp, kApp, 0},
      {"dead", kApp, kApp, 3},
      {"success", hostile, shown, 0},
  };
  const Answer gone = Answer::JSON(
      404, R"({"RemoteException":{"exception":"NotFoundException",)"
           R"("message":"app not found"}})");
  // A prefix is registered because the hostile ID leads to another path than kYarn; this way both
  // IDs get the same 404.
  server_.OnPrefix("GET", "/gateway/default/resourcemanager/v1/cluster/apps/",
                   [gone](const ReceivedRequest&) { return gone; });
  for (const Case& c : cases) {
    Livy({Answer::JSON(200, batch(c.state, c.app))});
    // Livy's word alone gives the status here: 0 for success and 3 for dead. The final block below
    // accordingly has no line with a YARN final status.
    EXPECT_EQ(Wait(-1ms, 2, std::nullopt, 0), c.status) << c.app_shown;
    EXPECT_EQ(out_.str(),
              std::string(kStart) + "Application ID '" + c.app_shown + "'\nState '" +
                  c.state + "'\nYARN no longer knows application '" +
                  c.app_shown + "'; Livy's final state decides.\n" +
                  finished(server_) + "App ID '" + c.app_shown +
                  "'\nState '" + c.state + "'\nLog lines 'l1'\n")
        << c.app_shown;
  }
}

TEST_F(JobWaitTest, AGatewayThatNeverAnswersIsWaitedForUntilTheOutageTime) {
  // Nothing listens on port 1 of this machine.
  gateway_ = "https://127.0.0.1:1";
  EXPECT_EQ(Wait(), 1);
  std::string out = out_.str();
  const std::string failure =
      "Server call failed. 'Get \"https://127.0.0.1:1/gateway/default/livy/v1/"
      "batches/7\": ";
  // Only the start is compared, up to the colon after the URL. What follows is the reason the
  // connection failed, whose wording depends on the platform.
  EXPECT_EQ(out.rfind(std::string(kStart) +
                          "Checking the job failed; trying again for up to 0 "
                          "minutes: " + failure,
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\nFAILED\n" + failure), std::string::npos) << out;
}

TEST_F(JobWaitTest, PollsFailingForAWhileThenRecovering) {
  // The script alternates between failing and answering: running, three failures, running, one
  // failure, success. A good answer ends a run of failures, so the next failure gets a notice of
  // its own.
  Livy({Answer::JSON(200, batch("running", kApp)), Answer::JSON(502, ""),
        Answer::Text(503, "busy"), Answer::JSON(504, ""), Answer::JSON(200, batch("running", kApp)),
        Answer::JSON(503, ""), Answer::JSON(200, batch("success", kApp))});
  Yarn({Answer::JSON(503, ""), Answer::JSON(200, report("FINISHED", "SUCCEEDED"))});
  EXPECT_EQ(Wait(), 0);
  std::string out = out_.str();
  // One notice per run of failures: three in a row, one, and YARN's.
  size_t notices = 0;
  // Searching on from at + 1 steps past the match just counted; from at itself the loop would find
  // the same notice for ever.
  for (size_t at = out.find("Checking the job failed"); at != std::string::npos;
       at = out.find("Checking the job failed", at + 1)) {
    ++notices;
  }
  EXPECT_EQ(notices, 3u) << out;
  // The notice quotes the failure that opened the run, the 502 with its empty body. The 503 and
  // 504 after it are not printed.
  EXPECT_NE(out.find("Checking the job failed; trying again for up to 0 "
                     "minutes: Server call failed. 'Error response from "
                     "server. Status code: 502; message: '\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("FAILED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("State 'success'\n"), std::string::npos);
}

TEST_F(JobWaitTest, TimeoutAndInterruptsLeaveTheJobRunning) {
  // The same running batch is returned for good, so only the timeout or a signal can end these
  // waits.
  server_.On("GET", kLivy, Answer::JSON(200, batch("running", kApp)));
  const std::string running =
      kStart + std::string("Application ID '") + kApp + "'\nState 'running'\n";
  // The limit is 1s but the message says 90s, as it repeats the option's text. 124 is
  // kTimedOutStatus.
  EXPECT_EQ(Wait(-1ms, 2, 1s), 124);
  EXPECT_EQ(out_.str(), running +
                            "\n\nStopped waiting after 90s; the job keeps "
                            "running.\n\nUse 'qln mc spark-job-status 7' to "
                            "obtain the status of the job.\n");
  const std::string cancel =
      "\n\nUser cancel requested.\n\nUse 'qln mc spark-job-status 7' to "
      "obtain the status of the job.\n";
  // 130 is 128 plus signal 2, and the 143 below is 128 plus signal 15. The second before the
  // signal leaves time for the first poll, whose two lines are part of the expected output.
  EXPECT_EQ(Wait(1s, 2), 130);
  EXPECT_EQ(out_.str(), running + cancel);
  EXPECT_EQ(Wait(1s, 15), 143);
  EXPECT_EQ(out_.str(), running + cancel);
  // Covers the requests of all three waits: nothing but GET means that neither the timeout nor a
  // signal asked Livy or YARN to stop the job.
  for (const ReceivedRequest& r : server_.Requests()) {
    EXPECT_EQ(r.method, "GET") << "the job is never touched";
  }
}

// A failed job's driver stderr, after YARN has finished aggregating it.
class JobWaitLogsTest : public JobWaitTest {
 protected:
  // Livy reports the job dead from the first poll, so a test goes straight to YARN's report, which
  // it must register itself for kYarn. The handlers below read aggregated_ and file_ when a
  // request comes, so later changes to them take effect.
  void SetUp() override {
    JobWaitTest::SetUp();
    Livy({Answer::JSON(200, batch("dead", kApp))});
    server_.On("GET", std::string(kYarn) + "/appattempts",
               Answer::JSON(200, attempts(kDriver)));
    server_.On("GET", kFolder, [this](const ReceivedRequest&) {
      json list = json::array();
      // Before aggregation the folder exists but lists nothing. The length given is that of the
      // bytes the file handler returns, so the two always agree.
      if (aggregated_) {
        list.push_back({{"pathSuffix", kNodeFile}, {"type", "FILE"},
                        {"length", file_.size()}});
      }
      return Answer::JSON(
          200, json{{"FileStatuses", {{"FileStatus", list}}}}.dump());
    });
    server_.On("GET", std::string(kFolder) + "/" + kNodeFile,
               [this](const ReceivedRequest&) {
                 Answer a = Answer::JSON(200, file_);
                 a.content_type = "application/octet-stream";
                 return a;
               });
  }
  // Must run before Wait, as file_ is empty until then. The second container also has a stderr, so
  // a reader that does not pick the driver's container would show "executor".
  void WriteLogs(const std::string& stderr_text) {
    std::string path = scope_.root() + "/log.tfile";
    auto writer = mc::testing::TFileWriter::Create(
        path, mc::testing::TFileWriter::Options{});
    ASSERT_TRUE(writer);
    mc::testing::AggregatedLogWriter records(**writer);
    records.WriteVersion();
    records.WriteOwner("alice");
    records.WriteContainer(
        kDriver, {mc::testing::LogFile::Text("stdout", "out\n"),
                  mc::testing::LogFile::Text("stderr", stderr_text)});
    records.WriteContainer("container_1700000000000_0007_01_000002",
                           {mc::testing::LogFile::Text("stderr", "executor\n")});
    // The writer is closed before the file is read back, so that file_ holds the finished file.
    // Close returns an error, hence the assertion that it is false.
    ASSERT_FALSE((*writer)->Close());
    file_ = mc::testing::ReadWholeFile(path);
  }

  mc::testing::TempDirScope scope_;
  std::string file_;
  // Atomic because the server's handlers read it, and one test sets it, while the wait is running.
  std::atomic<bool> aggregated_{true};
};

TEST_F(JobWaitLogsTest, ShowsTheLastLinesOfTheDriversStderr) {
  WriteLogs("line 1\nline 2\r\nTraceback (most recent call last):\n"
            "\x1b[31mRuntimeError: boom\n");
  Yarn({Answer::JSON(200, report("FINISHED", "FAILED", "", "SUCCEEDED"))});
  EXPECT_EQ(Wait(-1ms, 2, std::nullopt, 3), 3);
  const std::string tail =
      "YARN final status 'FAILED'\n"
      "The last 3 lines of the Spark driver's stderr:\nline 2\n"
      "Traceback (most recent call last):\n\\x1b[31mRuntimeError: boom\n";
  std::string out = out_.str();
  // min keeps the start of substr within the string: an output shorter than the expected tail is
  // compared whole and fails, where the plain subtraction would wrap and substr would throw.
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail)
      << out;
  EXPECT_TRUE(scope_.Files().empty()) << "no temporary file is left";

  // 0 turns the logs off: nothing of HDFS is asked for.
  size_t before = server_.RequestCount();
  EXPECT_EQ(Wait(-1ms, 2, std::nullopt, 0), 3);
  // Starts at the first request of the second wait; the first wait did read from webhdfs, so its
  // requests have to be left out.
  for (size_t i = before; i < server_.RequestCount(); ++i) {
    EXPECT_EQ(server_.Requests()[i].path.find("webhdfs"), std::string::npos);
  }
}

// Logs not yet aggregated are waited for while YARN says so.
TEST_F(JobWaitLogsTest, WaitsForTheLogsToBeAggregated) {
  WriteLogs("Traceback (most recent call last):\nValueError: x\n");
  aggregated_ = false;
  std::atomic<int> reports{0};
  server_.On("GET", kYarn, [&](const ReceivedRequest&) {
    int n = ++reports;
    // Look 1 says NOT_START, looks 2 and 3 RUNNING and look 4 SUCCEEDED. The file is listed only
    // from look 4 on, so a wait that read the logs earlier would find no stderr.
    const char* status = n == 1 ? "NOT_START" : n < 4 ? "RUNNING" : "SUCCEEDED";
    if (n >= 4) aggregated_ = true;
    return Answer::JSON(200, report("FINISHED", "FAILED", "", status));
  });
  EXPECT_EQ(Wait(), 3);
  std::string out = out_.str();
  EXPECT_NE(out.find("YARN final status 'FAILED'\nWaiting up to 0 minutes for "
                     "the logs of application '" +
                     std::string(kApp) +
                     "' to be aggregated...\nThe last 2 lines of the Spark "
                     "driver's stderr:\nTraceback (most recent call last):\n"
                     "ValueError: x\n"),
            std::string::npos)
      << out;
  // The first of the four looks is the one that gave the final status; the other three belong to
  // the log wait. None follows once SUCCEEDED has been seen.
  EXPECT_EQ(reports.load(), 4);

  // Logs that never come: after the log wait, what there is, and where to
  // look later.
  reports = 0;
  aggregated_ = false;
  // The status never leaves RUNNING, so the log wait uses up its whole second and then tries to
  // read anyway. The exit status stays 3: logs that cannot be read do not change how the job
  // ended.
  server_.On("GET", kYarn,
             Answer::JSON(200, report("FINISHED", "FAILED", "", "RUNNING")));
  EXPECT_EQ(Wait(), 3);
  out = out_.str();
  EXPECT_NE(out.find("The Spark driver's logs could not be read: no stderr of "
                     "the driver container '" +
                     std::string(kDriver) +
                     "' in the aggregated logs\nUse 'qln mc spark-logs "
                     "--driver --applicationID " +
                     kApp + "' to fetch them later.\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(scope_.Files().empty());
}

// A ResourceManager that answers once and then accepts a look and stays
// silent: the log wait still ends by its own time, the look left behind.
TEST_F(JobWaitLogsTest, ASilentResourceManagerDoesNotHoldTheLogWait) {
  WriteLogs("Traceback (most recent call last):\nValueError: x\n");
  // open lets the silent look go; answered records that it was answered. Both are guarded by mu,
  // since the test and the server's thread use them.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    bool answered = false;
  };
  // Shared with the server's thread, which may outlive this test's body.
  auto gate = std::make_shared<Gate>();
  auto reports = std::make_shared<std::atomic<int>>(0);
  server_.On("GET", kYarn, [gate, reports](const ReceivedRequest&) {
    // The first report ends the job with its logs still RUNNING, which starts the log wait. Any
    // later look blocks until the test opens the gate.
    if ((*reports)++ == 0) {
      return Answer::JSON(200, report("FINISHED", "FAILED", "", "RUNNING"));
    }
    std::unique_lock<std::mutex> lock(gate->mu);
    // Bounded only so that a wait that never lets go fails instead of
    // hanging the suite; far beyond the log wait of the test.
    gate->cv.wait_for(lock, 60s, [&] { return gate->open; });
    gate->answered = true;
    return Answer::JSON(200, report("FINISHED", "FAILED", "", "RUNNING"));
  });
  EXPECT_EQ(Wait(), 3);
  {
    std::lock_guard<std::mutex> lock(gate->mu);
    // Wait has returned by now, so answered being false proves that it did not wait for the look.
    // Checking and opening under one lock keeps the handler from setting answered in between.
    EXPECT_FALSE(gate->answered)
        << "the wait ended only once the silent look was answered";
    gate->open = true;
  }
  gate->cv.notify_all();
  std::string out = out_.str();
  // The logs are shown although YARN never said SUCCEEDED: aggregated_ is true by default, so the
  // attempt to read made after the log wait finds the file.
  EXPECT_NE(out.find("' to be aggregated...\nThe last 2 lines of the Spark "
                     "driver's stderr:\nTraceback (most recent call last):\n"
                     "ValueError: x\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(scope_.Files().empty());
}

// The driver's container ID is the ResourceManager's: shown escaped when
// its logs are not found.
TEST_F(JobWaitLogsTest, TheDriverContainerIDIsShownEscaped) {
  WriteLogs("x\n");
  Yarn({Answer::JSON(200, report("FINISHED", "FAILED", "", "SUCCEEDED"))});
  // Unlike in diagnostics, where a line break is printed as it is, the line break in this ID must
  // come out as \x0a, so that the ID cannot start a line of its own.
  const std::string hostile =
      "container_1\x1b]0;owned\a\x1b[2J\r\b\x7f\xc2\x9b_01\n_000001";
  // Replaces the answer from SetUp. No container in the log file has this ID, so the search fails
  // and the message has to name it.
  server_.On("GET", std::string(kYarn) + "/appattempts",
             Answer::JSON(200, attempts(hostile)));
  EXPECT_EQ(Wait(), 3);
  std::string out = out_.str();
  EXPECT_NE(out.find("The Spark driver's logs could not be read: no stderr of "
                     "the driver container 'container_1\\x1b]0;owned\\x07"
                     "\\x1b[2J\\r\\x08\\x7f\\u009b_01\\x0a_000001' in "
                     "the aggregated logs\n"),
            std::string::npos)
      << out;
}

TEST_F(JobWaitLogsTest, AnInterruptWhileWaitingForLogsSkipsThem) {
  WriteLogs("x\n");
  Yarn({Answer::JSON(200, report("FINISHED", "FAILED", "", "RUNNING"))});
  // Built by hand because Wait can only interrupt after a fixed time, while this test needs the
  // signal at a given point of the run.
  JobWaitRequest request{mc::testing::WithCredentials(
                             mc::testing::NewTestClient(), {"alice", "pw"}),
                         server_.URL(),
                         "7",
                         std::nullopt,
                         "",
                         50};
  out_.clear();
  // The second look at YARN is made only while the logs are waited for.
  int status = WaitForJob(
      *ui_,
      [this] {
        // The first look at YARN gives the final status, so a count of two means the log wait has
        // begun. Its limit is 10s here, long enough that the signal ends it and not the clock.
        return std::make_unique<FakeInterrupts>(
            std::function<bool()>([this] { return requestsTo(kYarn) >= 2; }));
      },
      std::move(request), {10ms, 300ms, 10s, 10ms});
  // The signal's status, 128 plus 2, takes the place of the 3 that the failed job would have
  // given.
  EXPECT_EQ(status, 130);
  std::string out = out_.str();
  EXPECT_NE(out.find("to be aggregated...\nThe Spark driver's logs could not "
                     "be read: the wait was interrupted\nUse 'qln mc "
                     "spark-logs --driver --applicationID " +
                     std::string(kApp) + "' to fetch them later.\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace mc::jobs
