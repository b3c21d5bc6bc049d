/*
 * Runs the spark-job-statuses command as a process against a fake Livy server and compares its
 * exit code, its output and the query it sent. The fixture stores the server's address in a plugin
 * home, Run adds the command name and credentials, and AfterPrompts cuts the output down to what
 * follows the questions. The cases cover the range prompts, refused input, the listing with and
 * without logs, the 64 KiB limits and failed replies. Each test registers its reply with
 * server_.On before it calls Run.
 */
#include "commands/spark_statuses/statuses_cmd.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frame/command/usage.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

constexpr char kBatches[] = "/gateway/default/livy/v1/batches";
const char kStartQuestion[] =
    "Start index to fetch jobs [Optional: Press enter for no value]";
const char kCountQuestion[] =
    "Number of jobs [Optional: Press enter for no value]";

// The stored endpoint has no port; the fake server's port goes in as knoxPort, and the command is
// expected to join them into the same text as gateway_.
class StatusesCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.SetStore(nlohmann::json{{"endpoint", "https://127.0.0.1"},
                                  {"knoxPort", server_.port()}}
                       .dump());
    gateway_ = "https://127.0.0.1:" + std::to_string(server_.port());
  }
  ProcessResult Run(std::vector<std::string> args, const std::string& input) {
    // Put in front of the caller's arguments, so a test passes only its extra flags. The input
    // string serves as the answers to the two questions.
    args.insert(args.begin(),
                {"spark-job-statuses", "--user", "alice", "--password", "pw"});
    return home_.Run(args, input,
                     {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}});
  }
  // The output after the two answers.
  std::string AfterPrompts(const std::string& out) {
    // When the marker is missing the whole output comes back, so a failed comparison shows what
    // was printed instead.
    size_t at = out.find("Contacting endpoint");
    return at == std::string::npos ? out : out.substr(at);
  }

  FakeServer server_;
  mc::testing::PluginHome home_;
  std::string gateway_;
  // The rule as drawn without colors, which is how the command's output is expected here.
  const std::string rule_ = frame::HorizontalLine(false) + "\n";
};

// An empty answer must leave its parameter out of the query altogether: "\n10\n" gives "size=10"
// with no "from". The last case has no input at all and must act like two presses of enter.
TEST_F(StatusesCmdTest, AsksForTheRangeAndSendsOnlyWhatWasGiven) {
  server_.On("GET", kBatches,
             Answer::JSON(200, R"({"from":0,"total":0,"sessions":[]})"));
  struct Case {
    const char* input;
    const char* query;
  } cases[] = {
      {"\n\n", ""}, {"5\n\n", "from=5"}, {"5\n10\n", "from=5&size=10"},
      {"\n10\n", "size=10"}, {"", ""},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    ProcessResult r = Run({}, c.input);
    EXPECT_EQ(r.exit_code, 0) << c.input;
    // One more request per run, no retries and no extra calls. The assertion stops the test before
    // back() could be called on an empty list.
    ASSERT_EQ(server_.RequestCount(), ++n);
    EXPECT_EQ(server_.Requests().back().raw_query, c.query) << c.input;
  }
}

TEST_F(StatusesCmdTest, RefusesWhatIsNoNumber) {
  server_.On("GET", kBatches,
             Answer::JSON(200, R"({"from":5,"total":0,"sessions":[]})"));
  // Each question gets a bad line and then a good one: "abc" is refused and "5" becomes the start,
  // "x1" is refused and "2" becomes the count.
  ProcessResult r = Run({}, "abc\n5\nx1\n2\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("abc is not a number\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("x1 is not a number\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kStartQuestion), std::string::npos);
  EXPECT_NE(r.out.find(kCountQuestion), std::string::npos);
  EXPECT_EQ(server_.Requests().back().raw_query, "from=5&size=2");
  // The '5' and '0' are the server's from and total. With no sessions, the "Displaying" line must
  // be absent.
  EXPECT_EQ(AfterPrompts(r.out),
            "Contacting endpoint '" + gateway_ + "'...\nFinished contacting "
            "endpoint '" + gateway_ + "'\nOK\n" + rule_ +
                "Start index of jobs '5'\nTotal jobs active '0'\n" + rule_ +
                "No jobs were found with the range you selected, so there is "
                "nothing to display\n");
}

TEST_F(StatusesCmdTest, ListsEachSessionWithLogsOnlyWhenAsked) {
  // Session 8 has all the details; session 9 lacks appId and appInfo and has an empty log, to pin
  // down how missing values are printed.
  server_.On("GET", kBatches,
             Answer::JSON(200,
                          R"({"from":0,"total":5,"sessions":[)"
                          R"({"id":8,"state":"dead","appId":"app_8",)"
                          R"("appInfo":{"sparkUiUrl":"u"},"log":["l1","l2"]},)"
                          R"({"id":9,"state":"starting","log":[]}]})"));
  const std::string head = "Contacting endpoint '" + gateway_ +
                           "'...\nFinished contacting endpoint '" + gateway_ +
                           "'\nOK\n" + rule_ +
                           "Start index of jobs '0'\nTotal jobs active '5'\n"
                           "Displaying '5' jobs:\n";
  ProcessResult plain = Run({}, "\n\n");
  EXPECT_EQ(AfterPrompts(plain.out),
            head + rule_ +
                "ID '8'\nApp ID 'app_8'\nState 'dead'\nApp Info 'sparkUiUrl' "
                "= 'u'\n" +
                rule_ + "ID '9'\nApp ID ''\nState 'starting'\n");
  // Log lines are joined by a line break within one pair of quotes, and an empty log still prints
  // its label. A missing appId is shown as '' with or without the flag.
  ProcessResult logs = Run({"--includeSubmissionLogs"}, "\n\n");
  EXPECT_EQ(AfterPrompts(logs.out),
            head + rule_ +
                "ID '8'\nApp ID 'app_8'\nState 'dead'\nApp Info 'sparkUiUrl' "
                "= 'u'\nLog lines 'l1\nl2'\n" +
                rule_ + "ID '9'\nApp ID ''\nState 'starting'\nLog lines ''\n");
}

// A log line of a session is shown up to 64 KiB, with the count of the
// rest; an application ID that long refuses the listing.
TEST_F(StatusesCmdTest, AHugeLogLineIsShownCutAndAHugeIDRefused) {
  // The doubled backslashes leave JSON escapes in the body. Each decodes to a character of two
  // UTF-8 bytes, so the line is 65536 + 4 bytes long and the notice must count 4 bytes, not 2
  // characters.
  const std::string huge_line = std::string(65536, 'l') + "\\u00e9\\u00e9";
  server_.On("GET", kBatches,
             Answer::JSON(200, R"({"from":0,"total":1,"sessions":[)"
                               R"({"id":8,"state":"dead","appId":"app_8",)"
                               R"("log":[")" + huge_line + R"("]}]})"));
  ProcessResult logs = Run({"--includeSubmissionLogs"}, "\n\n");
  EXPECT_EQ(logs.exit_code, 0);
  EXPECT_EQ(AfterPrompts(logs.out),
            "Contacting endpoint '" + gateway_ +
                "'...\nFinished contacting endpoint '" + gateway_ + "'\nOK\n" +
                rule_ +
                "Start index of jobs '0'\nTotal jobs active '1'\n"
                "Displaying '1' jobs:\n" +
                rule_ + "ID '8'\nApp ID 'app_8'\nState 'dead'\nLog lines '" +
                std::string(65536, 'l') + "\n[4 more bytes not shown]'\n");

  // Takes the place of the reply above for the same path. The ID is 65537 bytes, one over the
  // limit, and must fail the whole listing although logs were not asked for.
  server_.On("GET", kBatches,
             Answer::JSON(200, R"({"from":0,"total":1,"sessions":[)"
                               R"({"id":8,"appId":")" +
                                   std::string(65537, '8') + R"("}]})"));
  ProcessResult refused = Run({}, "\n\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(AfterPrompts(refused.out),
            "Contacting endpoint '" + gateway_ +
                "'...\nFAILED\nServer call failed. 'json: cannot unmarshal "
                "string of more than 65536 bytes into field Batch.appId'\n\n");
}

// The error text comes from "msg" or "Message" in the body when there is one. An empty body falls
// back to the status code, except for 401, which has a fixed text about the credentials.
TEST_F(StatusesCmdTest, FailedListings) {
  struct Case {
    Answer answer;
    std::string text;
  } cases[] = {
      {Answer::JSON(401, ""),
       "Server call failed. Credentials provided are not correct."},
      {Answer::JSON(404, R"({"msg":"gone"})"), "Server call failed. 'gone'"},
      {Answer::JSON(404, ""),
       "Server call failed. 'Error response from server. Status code: 404; "
       "message: '"},
      {Answer::JSON(500, R"({"Message":"boom"})"), "Server call failed. 'boom'"},
  };
  for (const Case& c : cases) {
    server_.On("GET", kBatches, c.answer);
    ProcessResult r = Run({}, "\n\n");
    EXPECT_EQ(r.exit_code, 1);
    // The "Finished contacting" line must not appear: it belongs to a successful listing only.
    EXPECT_EQ(AfterPrompts(r.out), "Contacting endpoint '" + gateway_ +
                                       "'...\nFAILED\n" + c.text + "\n\n");
  }
}

}  // namespace
}  // namespace mc::commands
