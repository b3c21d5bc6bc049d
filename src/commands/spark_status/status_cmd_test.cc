/*
 * Runs spark-job-status and spark-job-cancel against a fake gateway and compares what they print,
 * mostly to the last byte. Each test registers the answers for batch 7, runs a command, and then
 * looks at the exit code, the output and often the requests received. Successful output begins
 * with contacting_ and finished_, while a failure replaces the second with its own text.
 */
#include "commands/spark_status/status_cmd.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

#include "testing/gateway_command_test.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

// Status sends GET and cancel sends DELETE to this same path.
constexpr char kBatch7[] = "/gateway/default/livy/v1/batches/7";

// spark-job-status and spark-job-cancel against a fake gateway.
class JobCmdTest : public mc::testing::GatewayCommandTest {};

TEST_F(JobCmdTest, StatusShowsTheBatch) {
  server_.On("GET", kBatch7,
             Answer::JSON(200,
                          R"({"id":7,"state":"running","appId":"app_7",)"
                          R"("appInfo":{"driverLogUrl":null,"sparkUiUrl":"u"},)"
                          R"("log":["a","b"]})"));
  // The trace goes to standard error, so the output below still has to match exactly.
  ProcessResult r = Run("spark-job-status", {"7"}, {{"QUELLON_TRACE", "true"}});
  EXPECT_EQ(r.exit_code, 0);
  // A null driverLogUrl is shown as an empty value, and the log lines are joined by line breaks
  // inside one pair of quotes.
  EXPECT_EQ(r.out, contacting_ + finished_ +
                       "App ID 'app_7'\nState 'running'\n"
                       "App Info 'driverLogUrl' = ''\n"
                       "App Info 'sparkUiUrl' = 'u'\nLog lines 'a\nb'\n");
  ASSERT_EQ(server_.RequestCount(), 1u);
  auto req = server_.Requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.Header("X-Requested-By"), "livy");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  // The request is traced, but the password must not appear in it.
  EXPECT_EQ(r.err.find("s3cr3tpw"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("GET"), std::string::npos) << "traced";
}

// A script gives the password in MC_PASSWORD; it goes to the server and
// nowhere else: not to the output, not into the trace (where the server
// echoes it back), not into the store. The gateway's 503 in between is
// repeated rather than fatal.
TEST_F(JobCmdTest, APasswordFromTheEnvironmentIsUsedAndNeverShown) {
  // The semicolon and the space must survive the way from the environment to the server unchanged.
  const std::string pw = "Env;Pa55 w0rd";
  // The server insists on this password, so a successful run proves that it was sent.
  server_.RequireBasicAuth("alice", pw);
  std::atomic<int> calls{0};
  server_.On("GET", kBatch7, [&](const mc::testing::ReceivedRequest&) {
    // Only the first call is turned away. Retry-After 0 lets the repeat follow without a wait.
    if (++calls == 1) {
      return Answer::Text(503, "busy").WithHeader("Retry-After", "0");
    }
    // The password comes back inside a field the command does not print, so the trace is the place
    // where it could show.
    return Answer::JSON(200, R"({"id":7,"state":"running","appId":"app_7",)"
                             R"("note":"welcome alice/)" + pw + R"("})");
  });
  const std::string store_before = home_.StoreText();
  // There is no --password and the input is empty, so MC_PASSWORD is the one source left.
  ProcessResult r = home_.Run(
      {"spark-job-status", "--user", "alice", "7"}, "",
      {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()},
       {"MC_PASSWORD", pw},
       {"QUELLON_TRACE", "true"}});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, contacting_ + finished_ +
                       "App ID 'app_7'\nState 'running'\nLog lines ''\n");
  EXPECT_EQ(server_.RequestCount(), 2u);
  EXPECT_NE(r.err.find("503"), std::string::npos) << "both attempts traced";
  // The echoed password is replaced while the text around it stays, which shows that the body was
  // traced and masked rather than left out.
  EXPECT_NE(r.err.find("welcome alice/[PRIVATE DATA HIDDEN]"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(pw), std::string::npos) << r.err;
  EXPECT_EQ(home_.StoreText(), store_before);

  // Without MC_PASSWORD and without input the prompt fails as before.
  ProcessResult none = home_.Run(
      {"spark-job-status", "--user", "alice", "7"}, "",
      {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}});
  // Fails at the prompt, since the empty input gives it nothing to read.
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "Password> \nFAILED\nUnable to obtain password from "
                      "command line argument or prompt.\n\n");
}

// A null appId is no error: a job that is still starting is shown with an empty ID.
TEST_F(JobCmdTest, AnEmptyApplicationIDIsShownEmpty) {
  server_.On("GET", kBatch7,
             Answer::JSON(200, R"({"id":7,"state":"starting","appId":null})"));
  ProcessResult r = Run("spark-job-status", {"7"});
  EXPECT_EQ(r.out, contacting_ + finished_ +
                       "App ID ''\nState 'starting'\nLog lines ''\n");
}

// A log line of the job is shown up to 64 KiB, with the count of the rest;
// an application ID that long is refused.
TEST_F(JobCmdTest, AHugeLogLineIsShownCutAndAHugeIDRefused) {
  // 65536 characters x fill the limit exactly, and the 100 characters y are the part that has to
  // be cut and counted.
  const std::string line = std::string(65536, 'x') + std::string(100, 'y');
  server_.On("GET", kBatch7,
             Answer::JSON(200, R"({"id":7,"state":"dead","appId":"app_7",)"
                               R"("log":["a",")" + line + R"(","b"]})"));
  ProcessResult r = Run("spark-job-status", {"7"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, contacting_ + finished_ +
                       "App ID 'app_7'\nState 'dead'\nLog lines 'a\n" +
                       std::string(65536, 'x') +
                       "\n[100 more bytes not shown]\nb'\n");

  // Takes the place of the answer above. The ID is one character over the limit, and it is refused
  // rather than cut because a shortened ID would name something else.
  server_.On("GET", kBatch7,
             Answer::JSON(200, R"({"id":7,"state":"dead","appId":")" +
                                   std::string(65537, '7') + R"("})"));
  ProcessResult refused = Run("spark-job-status", {"7"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out,
            contacting_ +
                "FAILED\nServer call failed. 'json: cannot unmarshal string "
                "of more than 65536 bytes into field Batch.appId'\n\n");
}

TEST_F(JobCmdTest, NeedsExactlyOneJobID) {
  for (const char* command : {"spark-job-status", "spark-job-cancel"}) {
    // Too few and too many arguments get the same message, followed by the usage text, so only the
    // beginning is compared.
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, std::vector<std::string>{"1", "2"}}) {
      ProcessResult r = Run(command, args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out.rfind("FAILED\nExpected arguments missing.\nPlease "
                            "provide the JOB-ID argument.\n\nNAME:\n",
                            0),
                0u)
          << r.out;
    }
  }
  // The count is checked after all four runs: a wrong number of arguments is refused before the
  // server is contacted.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Every way a call on one batch can fail, for both commands.
TEST_F(JobCmdTest, FailedCallsOnOneBatch) {
  // Ends inside an open quote, which each expected text closes after the status code and the body.
  const std::string full =
      "Server call failed. 'Error response from server. Status code: ";
  // The two commands read error bodies differently. For a 500 with a message field, status shows
  // the message alone and cancel the whole body; for a 400 whose body is a bare JSON string it is
  // the other way round. A msg field is shown alone by both.
  struct Case {
    Answer answer;
    std::string status_text;  // spark-job-status
    std::string cancel_text;  // spark-job-cancel
  } cases[] = {
      {Answer::JSON(401, ""),
       "Server call failed. Credentials provided are not correct.",
       "Server call failed. Credentials provided are not correct."},
      {Answer::JSON(404, R"({"msg":"Session '7' not found."})"),
       "Server call failed. Job '7' was not found.",
       "Server call failed. Job '7' was not found."},
      {Answer::JSON(500, R"({"message":"boom"})"), "Server call failed. 'boom'",
       full + R"(500; message: {"message":"boom"}')"},
      {Answer::JSON(500, R"({"MESSAGE":"boom"})"), "Server call failed. 'boom'",
       full + R"(500; message: {"MESSAGE":"boom"}')"},
      {Answer::JSON(403, R"({"msg":"not allowed"})"),
       "Server call failed. 'not allowed'",
       "Server call failed. 'not allowed'"},
      {Answer::JSON(400, R"("Session 7 already stopped.")"),
       full + R"(400; message: "Session 7 already stopped."')",
       "Server call failed. 'Session 7 already stopped.'"},
      {Answer::Text(500, "<html>down</html>"),
       full + "500; message: <html>down</html>'",
       full + "500; message: <html>down</html>'"},
      {Answer::JSON(503, ""), full + "503; message: '",
       full + "503; message: '"},
      {Answer::JSON(500, "{}"), full + "500; message: {}'",
       full + "500; message: {}'"},
  };
  for (const Case& c : cases) {
    // The star covers GET and DELETE, so one answer serves both commands.
    server_.On("*", kBatch7, c.answer);
    for (const auto& [command, text] :
         {std::pair{"spark-job-status", c.status_text},
          std::pair{"spark-job-cancel", c.cancel_text}}) {
      ProcessResult r = Run(command, {"7"});
      EXPECT_EQ(r.exit_code, 1) << command << " " << text;
      // finished_ is absent, since a failed call stops before that line.
      EXPECT_EQ(r.out, contacting_ + "FAILED\n" + text + "\n\n") << command;
    }
  }
}

// Of Livy's answer only the msg text is printed, and a single DELETE is sent with no status call
// before it.
TEST_F(JobCmdTest, CancelPrintsLivysAnswer) {
  server_.On("DELETE", kBatch7, Answer::JSON(200, R"({"msg":"deleted"})"));
  ProcessResult r = Run("spark-job-cancel", {"7"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, contacting_ + finished_ + "deleted\n");
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].method, "DELETE");
  EXPECT_EQ(server_.Requests()[0].Header("X-Requested-By"), "livy");
}

// What Livy sends, and what a job writes into its own log, is shown with
// its control characters as escapes: before the colour, which stays.
TEST_F(JobCmdTest, ServerTextIsShownWithItsControlCharactersAsEscapes) {
  // The JSON escapes become real control characters once parsed, so the command has to escape them
  // again for display.
  server_.On("GET", kBatch7,
             Answer::JSON(200,
                          R"({"id":7,"state":"dead\u001b[2J","appId":"app\r\n7",)"
                          R"("appInfo":{"x\u0007":"u\u009b"},)"
                          R"("log":["a\tb\u001b]0;t\u0007","c\r","d"]})"));
  ProcessResult r = Run("spark-job-status", {"7"}, {{"QUELLON_COLOR", "true"}});
  EXPECT_EQ(r.exit_code, 0);
  // The colour codes wrap text that is already escaped; in the other order the colour itself would
  // be printed as text.
  auto cyan = [](const std::string& s) { return "\x1b[1;36m" + s + "\x1b[0m"; };
  const std::string endpoint =
      cyan("https://127.0.0.1:" + std::to_string(server_.port()));
  // In a field a line break is escaped too, so the ID shows \r and \x0a. In the log, "c\r" and the
  // break that joins it to "d" form an ordinary line end and stay as they are.
  EXPECT_EQ(r.out, "Contacting endpoint '" + endpoint + "'...\n" +
                       "Finished contacting endpoint '" + endpoint + "'\n" +
                       "\x1b[1;32mOK\x1b[0m\n"
                       "App ID '" + cyan("app\\r\\x0a7") + "'\n" +
                       "State '" + cyan("dead\\x1b[2J") + "'\n" +
                       "App Info '" + cyan("x\\x07") + "' = '" +
                       cyan("u\\u009b") + "'\n" +
                       // The log is text: its tabs and line breaks stay.
                       "Log lines '" + cyan("a\tb\\x1b]0;t\\x07\nc\r\nd") +
                       "'\n");

  const std::string full =
      "Server call failed. 'Error response from server. Status code: ";
  // A message taken out of JSON is treated as a field, so its \r is escaped. A body shown whole is
  // treated as text, so its \r\n stays.
  struct Case {
    Answer answer;
    std::string text;  // of spark-job-status and spark-job-cancel alike
  } cases[] = {
      {Answer::JSON(500, R"({"msg":"no\u001b[8m way\r"})"),
       "Server call failed. 'no\\x1b[8m way\\r'"},
      {Answer::Text(502, "<h1>\x1b]0;x\x07" "Bad</h1>\r\n<p>\x1b[2J</p>"),
       full + "502; message: <h1>\\x1b]0;x\\x07Bad</h1>\r\n<p>\\x1b[2J</p>'"},
  };
  for (const Case& c : cases) {
    server_.On("*", kBatch7, c.answer);
    for (const char* command : {"spark-job-status", "spark-job-cancel"}) {
      ProcessResult failed = Run(command, {"7"});
      EXPECT_EQ(failed.exit_code, 1) << command;
      EXPECT_EQ(failed.out, contacting_ + "FAILED\n" + c.text + "\n\n")
          << command;
    }
  }

  // These sequences move the cursor up and erase a line, so printed raw they would wipe out what
  // was shown before.
  server_.On("DELETE", kBatch7,
             Answer::JSON(200, R"({"msg":"deleted\u001b[1A\u001b[2K"})"));
  ProcessResult cancelled = Run("spark-job-cancel", {"7"});
  EXPECT_EQ(cancelled.exit_code, 0);
  EXPECT_EQ(cancelled.out,
            contacting_ + finished_ + "deleted\\x1b[1A\\x1b[2K\n");
}

TEST_F(JobCmdTest, AJobIDCannotNameAnotherResource) {
  ProcessResult r = Run("spark-job-status", {"../../../x?y=1"});
  // The slashes, the question mark and the equals sign of the ID are percent-encoded, so it stays
  // one path segment below batches and cannot climb out of it or add a query.
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].Target(),
            "/gateway/default/livy/v1/batches/..%2F..%2F..%2Fx%3Fy%3D1");
  // The message shows the ID as it was typed, not in its encoded form.
  EXPECT_NE(r.out.find("Job '../../../x?y=1' was not found."),
            std::string::npos);
}

}  // namespace
}  // namespace mc::commands
