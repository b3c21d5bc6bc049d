/*
 * Checks the exact wording of the Livy judgements against outcomes built by hand, so no server or
 * client is involved. Most tests are tables: a helper makes the status, message and error of a
 * case, a judge turns them into an Error, and both its text and its truth value are compared. An
 * empty expected text stands for success. Colouring is a switch outside the tests, so the fixture
 * resets it around each one, and the tests about colour turn it on themselves.
 */
#include "jobs/livy_judgement.h"

#include <gtest/gtest.h>

#include "frame/rest/error_response.h"
#include "frame/terminal/color.h"

namespace mc::jobs {
namespace {

using clients::LivyOutcome;

// Without the last argument the outcome carries no client error, so a case can show that a status
// or a message alone is enough for a failure. A nullopt status stands for a call that got no
// answer.
LivyOutcome outcome(std::optional<int64_t> status, std::string message,
                    Error error = Error()) {
  LivyOutcome o;
  o.status = status;
  o.message = std::move(message);
  o.error = std::move(error);
  return o;
}

// Goes through ErrorResponse, so the expected texts below depend on its wording as well as on the
// judges'.
Error httpError(int64_t status, std::string body) {
  return frame::ErrorResponse{status, std::move(body)}.ToError();
}

const char kCredentials[] =
    "Server call failed. Credentials provided are not correct.";
const char kNotFound[] = "Server call failed. Job '7' was not found.";
// Ends inside the quoted error text: a case adds the code, the body and the closing quote, as in
// kFull + "404; message: gone'". It is a std::string so that this + works on it.
const std::string kFull =
    "Server call failed. 'Error response from server. Status code: ";

// The colour switch outlives a test. Resetting it on both sides keeps the plain texts expected
// here independent of the order of the tests, also after one that turned colours on.
class JudgementTest : public ::testing::Test {
 protected:
  void SetUp() override { frame::SetColorsForTesting(false); }
  void TearDown() override { frame::SetColorsForTesting(false); }
};

// The judgements of a call on one batch and of the listing differ only in
// the 404 rule; the order of the rules is what the table pins: the status
// rules win over Livy's message, the message over the client's error.
TEST_F(JudgementTest, OneBatchAndListing) {
  // Each outcome goes to both judges, so a row shows at once where they part: only the two 404
  // rows expect different texts. An outcome with no status, message or error counts as success.
  struct Case {
    const char* name;
    LivyOutcome outcome;
    std::string batch;    // JudgeBatchCall(outcome, "7"); empty: success
    std::string listing;  // JudgeListing(outcome)
  } cases[] = {
      {"success", outcome(200, ""), "", ""},
      {"no answer at all", outcome(std::nullopt, ""), "", ""},
      {"401 wins over Livy's message",
       outcome(401, "who are you", httpError(401, "")), kCredentials,
       kCredentials},
      {"404 wins over Livy's message; the listing shows the message",
       outcome(404, "Session '7' not found.", httpError(404, "{}")), kNotFound,
       "Server call failed. 'Session '7' not found.'"},
      {"404 without a message: the listing shows the error",
       outcome(404, "", httpError(404, "gone")), kNotFound,
       kFull + "404; message: gone'"},
      {"Livy's message wins over the error",
       outcome(500, "boom", httpError(500, R"({"msg":"boom"})")),
       "Server call failed. 'boom'", "Server call failed. 'boom'"},
      {"the error's full text without a message",
       outcome(503, "", httpError(503, "")), kFull + "503; message: '",
       kFull + "503; message: '"},
      {"a connection that failed has no status",
       outcome(std::nullopt, "", Error::Connection("connection refused")),
       "Server call failed. 'connection refused'",
       "Server call failed. 'connection refused'"},
      {"an undecodable success body",
       outcome(200, "", Error::Failed("invalid character 'x'")),
       "Server call failed. 'invalid character 'x''",
       "Server call failed. 'invalid character 'x''"},
      {"Livy's message is shown with its control characters escaped",
       outcome(500, "no\x1b[2J way\r"), "Server call failed. 'no\\x1b[2J way\\r'",
       "Server call failed. 'no\\x1b[2J way\\r'"},
  };
  for (const Case& c : cases) {
    Error batch = JudgeBatchCall(c.outcome, "7");
    EXPECT_EQ(batch.Text(), c.batch) << c.name;
    // The text alone could not tell success from a failure whose text is empty, so the truth value
    // is checked too.
    EXPECT_EQ(static_cast<bool>(batch), !c.batch.empty()) << c.name;
    Error listing = JudgeListing(c.outcome);
    EXPECT_EQ(listing.Text(), c.listing) << c.name;
    EXPECT_EQ(static_cast<bool>(listing), !c.listing.empty()) << c.name;
  }
}

// The ID appears unchanged, even one that looks like a path. The status is enough here: the
// outcome has neither a message nor an error.
TEST_F(JudgementTest, TheNotFoundTextNamesTheJobAsTyped) {
  EXPECT_EQ(JudgeBatchCall(outcome(404, ""), "../x").Text(),
            "Server call failed. Job '../x' was not found.");
}

// A creation has a lead chosen by status and then, if there is one, the server's text after
// "Message:". Unlike a batch call, a 401 keeps Livy's message, and an error status without one
// shows the bare body: 500 with "down" gives 'down', not the full "Error response from server"
// text.
TEST_F(JudgementTest, Creation) {
  const std::string args =
      "Server call failed. Arguments provided are not correct.";
  struct Case {
    const char* name;
    LivyOutcome outcome;
    std::string text;  // empty: success
  } cases[] = {
      {"success", outcome(201, ""), ""},
      {"400 with Livy's message", outcome(400, "bad file", httpError(400, "x")),
       args + " Message: 'bad file'"},
      {"400 with a body that is no message: the body",
       outcome(400, "", httpError(400, "<p>no</p>")),
       args + " Message: '<p>no</p>'"},
      {"400 with an empty body: the lead alone",
       outcome(400, "", httpError(400, "")), args},
      {"401 with a message keeps the message",
       outcome(401, "expired", httpError(401, "")),
       std::string(kCredentials) + " Message: 'expired'"},
      {"401 with an empty body", outcome(401, "", httpError(401, "")),
       kCredentials},
      {"any other status", outcome(500, "", httpError(500, "down")),
       "Server call failed. Message: 'down'"},
      {"a transport failure",
       outcome(std::nullopt, "", Error::Connection("timed out")),
       "Server call failed. Message: 'timed out'"},
      {"Livy's message escaped",
       outcome(500, "a\x07" "b"), "Server call failed. Message: 'a\\x07b'"},
  };
  for (const Case& c : cases) {
    Error e = JudgeCreation(c.outcome);
    EXPECT_EQ(e.Text(), c.text) << c.name;
    EXPECT_EQ(static_cast<bool>(e), !c.text.empty()) << c.name;
  }
}

// Only the server's text takes the failure colour; the lead stays plain.
TEST_F(JudgementTest, TheServersTextAloneIsColoured) {
  frame::SetColorsForTesting(true);
  const std::string red_boom = "\x1b[1;31mboom\x1b[0m";
  EXPECT_EQ(JudgeBatchCall(outcome(500, "boom"), "7").Text(),
            "Server call failed. '" + red_boom + "'");
  EXPECT_EQ(JudgeListing(outcome(500, "boom")).Text(),
            "Server call failed. '" + red_boom + "'");
  EXPECT_EQ(JudgeCreation(outcome(500, "", httpError(500, "boom"))).Text(),
            "Server call failed. Message: '" + red_boom + "'");
  // The message is present but loses to the 401 rule, so the fixed text must come out without any
  // colour codes.
  EXPECT_EQ(JudgeBatchCall(outcome(401, "boom"), "7").Text(), kCredentials);
}

// spark-logs words the same rule its own way: a status without Livy's
// message hides the client's text, a failed connection shows it after a
// colon, and nothing takes the failure colour of its own, as the whole
// failure takes it. The status rules stay the same.
TEST_F(JudgementTest, TheSameRuleWithTheCallersTexts) {
  // Colours must be on here: with them off, the texts would be plain whatever texts.colour says.
  frame::SetColorsForTesting(true);
  LivyReadTexts texts;
  // The 404 rule and the wording of Livy's message keep their defaults. Setting answered makes any
  // failure with a status but no message read the same, including a 200 whose body could not be
  // decoded; texts.error is then left for calls without a status.
  texts.answered = "Server call failed.";
  texts.error = "Server call failed: %v";
  texts.colour = false;
  struct Case {
    const char* name;
    LivyOutcome outcome;
    std::string text;  // empty: success
  } cases[] = {
      {"success", outcome(200, ""), ""},
      {"401", outcome(401, "who", httpError(401, "")), kCredentials},
      {"404", outcome(404, "gone", httpError(404, "{}")), kNotFound},
      {"Livy's message, escaped and plain", outcome(500, "no\x1b[2J"),
       "Server call failed. 'no\\x1b[2J'"},
      {"a status without a message", outcome(502, "", httpError(502, "<p>")),
       "Server call failed."},
      {"an undecodable success body",
       outcome(200, "", Error::Failed("invalid character 'x'")),
       "Server call failed."},
      {"no answer at all",
       outcome(std::nullopt, "", Error::Connection("connection refused")),
       "Server call failed: connection refused"},
  };
  for (const Case& c : cases) {
    Error e = JudgeLivyRead(c.outcome, "7", texts);
    EXPECT_EQ(e.Text(), c.text) << c.name;
    EXPECT_EQ(static_cast<bool>(e), !c.text.empty()) << c.name;
  }
}

}  // namespace
}  // namespace mc::jobs
