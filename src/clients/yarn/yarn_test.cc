/*
 * Runs the YARN client against a fake HTTP server and compares whole error texts, so a change of
 * wording in the client shows up here. The fixture supplies the server and a REST client with
 * credentials; a test registers an answer for a method and path, calls the client, then looks at
 * the result or at the requests the server recorded. The RemoteException parser is also tested
 * directly, without a server.
 */
#include "clients/yarn/yarn.h"

#include <gtest/gtest.h>

#include "frame/http/header.h"
#include "testing/fake_server.h"

namespace mc::clients {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;

// The same ID is spelled out again in kAppPath; change both together, or the registered paths no
// longer match the requests.
constexpr char kApp[] = "application_1700000000000_0042";
constexpr char kAppPath[] =
    "/gateway/default/resourcemanager/v1/cluster/apps/"
    "application_1700000000000_0042";
// Repeats the text from yarn.cc, where the constant sits in an unnamed namespace and can't be
// reached from here. The two must stay equal to the letter.
constexpr char kStatePrefix[] = "Cannot get state of YARN application";
constexpr char kAttemptsPrefix[] =
    "Cannot get the number of attempts for this YARN application";

// GoogleTest builds a new fixture for each test, so answers and recorded requests don't carry over
// from one test to the next.
class YARNTest : public ::testing::Test {
 protected:
  // The returned object keeps a reference to client_, so it must not outlive the fixture. The
  // tests use it as a temporary within one expression, which is enough because the results are
  // held by value.
  std::unique_ptr<YARN> Yarn() { return YARNApi({server_.URL()}, client_); }

  FakeServer server_;
  frame::Client client_ = mc::testing::WithCredentials(
      mc::testing::NewTestClient(), {"alice", "s3cret"});
};

TEST_F(YARNTest, StateSendsAnAuthenticatedGetAndReturnsTheStateAsSent) {
  // The empty string stands for an answer without a state: the body is then {} rather than
  // {"STATE":""}, and the call must still succeed with an empty result. The upper-case key shows
  // that the lookup ignores case.
  for (const char* state : {"FINISHED", "RUNNING", "NEW_SAVING", ""}) {
    server_.On("GET", std::string(kAppPath) + "/state",
               Answer::JSON(200, *state ? std::string(R"({"STATE":")") +
                                              state + "\"}"
                                        : std::string("{}")));
    auto got = Yarn()->State(kApp);
    // ASSERT rather than EXPECT, because the next line dereferences the result and must not run on
    // an error.
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, state);
  }
  // The first recorded request belongs to the "FINISHED" round; the later rounds differ only in
  // the answer.
  auto sent = server_.Requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.Target(), std::string(kAppPath) + "/state");
  EXPECT_EQ(sent.Header("Authorization"),
            frame::BasicAuthValue("alice", "s3cret"));
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  EXPECT_EQ(sent.HeaderCount("X-Requested-By"), 0u);
}

// Covers the success path and then failures that leave get by different routes: 401 takes a fixed
// text, 503 the REST client's text, and 404 the RemoteException text. In each the status code must
// survive next to the text.
TEST_F(YARNTest, AppReadsTheReportAndKeepsTheStatusOfAFailure) {
  server_.On("GET", kAppPath,
             Answer::JSON(200, R"({"app":{"id":"x","state":"FINISHED",)"
                               R"("finalStatus":"KILLED","diagnostics":"d",)"
                               R"("logAggregationStatus":"RUNNING"}})"));
  auto got = Yarn()->App(kApp);
  ASSERT_TRUE(got) << got.error().Text();
  // State and FinalStatus are given different values, so a mix-up of the two fields would fail.
  EXPECT_EQ(got->State, "FINISHED");
  EXPECT_EQ(got->FinalStatus, "KILLED");
  EXPECT_EQ(got->Diagnostics, "d");
  EXPECT_EQ(got->LogAggregationStatus, "RUNNING");
  EXPECT_EQ(server_.Requests().at(0).Header("Authorization"),
            frame::BasicAuthValue("alice", "s3cret"));

  const std::string prefix = "Cannot get the report of YARN application";
  struct Case {
    Answer answer;
    int64_t status;
    std::string text;
  } cases[] = {
      {Answer::JSON(401, ""), 401, prefix + ": Missing or bad authentication"},
      {Answer::Text(503, "down"), 503,
       prefix + ": Error response from server. Status code: 503; message: "
                "down"},
      {Answer::JSON(404, R"({"RemoteException":{"exception":)"
                         R"("NotFoundException","message":)"
                         R"("java.lang.Exception: app not found"}})"),
       404, prefix + " because resource was not found:  app not found"},
  };
  for (const Case& c : cases) {
    // Registers the same path again on each pass; the checks below rely on the newest answer being
    // the one served.
    server_.On("GET", kAppPath, c.answer);
    auto failed = Yarn()->App(kApp);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().StatusCode(), c.status) << c.text;
    EXPECT_EQ(failed.error().Text(), c.text);
  }
  // An ID from a server stays one path segment.
  (void)Yarn()->App("../../x?y");
  // In "../../x?y" each slash becomes %2F and the question mark %3F, while the dots stay.
  // Unescaped, the ID could climb out of the apps path or start a query. back() picks this
  // request, the latest one.
  EXPECT_EQ(server_.Requests().back().Target(),
            "/gateway/default/resourcemanager/v1/cluster/apps/..%2F..%2Fx%3Fy");
}

// The first answer spells the keys "APPATTEMPTS" and "appattempt", the second "appAttempts" and
// "appAttempt"; both must be read. Entries with missing fields are accepted too, such as the
// third, which has only an ID and a container.
TEST_F(YARNTest, AppAttemptsKeepTheAnswersOrderInAnyKeyCase) {
  server_.On("GET", std::string(kAppPath) + "/appattempts",
             Answer::JSON(200, R"({"APPATTEMPTS":{"appattempt":[
      {"id":1,"startTime":1700000123456,"containerId":"container_e05_1_0042_01_000001",
       "nodeHttpAddress":"worker3.example.com:8042","nodeId":"worker3.example.com:45454",
       "logsLink":"http://worker3.example.com:8042/node/containerlogs/c1/alice",
       "appAttemptState":"FAILED"},
      {"id":2,"containerId":"c2","logsLink":""},
      {"id":3,"containerId":"c3"}]}})"));
  auto got = Yarn()->AppAttempts(kApp);
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].ID, 1);
  // This value doesn't fit in 32 bits, so it also guards the width of the field.
  EXPECT_EQ((*got)[0].StartTime, 1700000123456);
  EXPECT_EQ((*got)[0].ContainerId, "container_e05_1_0042_01_000001");
  EXPECT_EQ((*got)[0].NodeHttpAddress, "worker3.example.com:8042");
  EXPECT_EQ((*got)[0].NodeID, "worker3.example.com:45454");
  EXPECT_EQ((*got)[0].LogsLink,
            "http://worker3.example.com:8042/node/containerlogs/c1/alice");
  EXPECT_EQ((*got)[1].ContainerId, "c2");
  EXPECT_EQ((*got)[2].ID, 3);

  server_.On("GET", std::string(kAppPath) + "/appattempts",
             Answer::JSON(200, R"({"appAttempts":{"appAttempt":[]}})"));
  got = Yarn()->AppAttempts(kApp);
  ASSERT_TRUE(got);
  // An empty list is a success with no attempts, not an error.
  EXPECT_TRUE(got->empty());
}

// Every unsuccessful answer, for both operations: the RemoteException rules,
// the fixed 401 and 403 texts, and the REST client's error for everything
// else (an error status is never an empty success).
TEST_F(YARNTest, UnsuccessfulAnswersBecomeTheirTexts) {
  const std::string html = "<html><body>Unauthorized</body></html>";
  // One table serves both operations because their texts differ only in the prefix. The 401 with
  // an AuthorizationException shows the precedence: a RemoteException body wins over the fixed
  // authentication text. The last entry shows that even a 200 fails when its body is empty.
  struct Case {
    Answer answer;
    std::string reason;  // after "<prefix>"
  } cases[] = {
      {Answer::JSON(404,
                    R"({"RemoteException":{"exception":"NotFoundException",)"
                    R"("message":"java.lang.Exception: app with id: x not found",)"
                    R"("javaClassName":"org.apache.hadoop.yarn.webapp.NotFoundException"}})"),
       " because resource was not found:  app with id: x not found"},
      {Answer::JSON(404, R"({"remoteexception":{"EXCEPTION":"NotFoundException",)"
                         R"("Message":"app with id: y not found"}})"),
       " because resource was not found: app with id: y not found"},
      {Answer::JSON(400,
                    R"({"RemoteException":{"exception":"BadRequestException",)"
                    R"("message":"java.lang.IllegalArgumentException: Invalid"}})"),
       " because request was bad: java.lang.IllegalArgumentException: Invalid"},
      {Answer::JSON(403,
                    R"({"RemoteException":{"exception":"ForbiddenException",)"
                    R"("message":"java.lang.Exception:no"}})"),
       " because request is forbidden: no"},
      {Answer::JSON(401,
                    R"({"RemoteException":{"exception":"AuthorizationException",)"
                    R"("message":"Unable to obtain user name"}})"),
       " because of an unknown error: AuthorizationException Unable to "
       "obtain user name"},
      {Answer::JSON(500, R"({"RemoteException":{"exception":"E",)"
                         R"("message":"xjava.lang.Exception: short"}})"),
       " because of an unknown error: E xjava.lang.Exception: short"},
      {Answer::JSON(401, ""), ": Missing or bad authentication"},
      {Answer::Text(401, html), ": Missing or bad authentication"},
      {Answer::JSON(403, ""), ": You are forbidden from making this request"},
      {Answer::JSON(500, R"({"message":"boom"})"),
       R"(: Error response from server. Status code: 500; message: {"message":"boom"})"},
      {Answer::JSON(404, R"({"RemoteException":{"exception":""}})"),
       R"(: Error response from server. Status code: 404; message: {"RemoteException":{"exception":""}})"},
      {Answer::Text(502, "<html>bad gateway</html>"),
       ": Error response from server. Status code: 502; message: "
       "<html>bad gateway</html>"},
      {Answer::JSON(200, ""), ": empty response body"},
  };
  for (const Case& c : cases) {
    server_.On("GET", std::string(kAppPath) + "/state", c.answer);
    server_.On("GET", std::string(kAppPath) + "/appattempts", c.answer);
    auto state = Yarn()->State(kApp);
    ASSERT_FALSE(state) << c.reason;
    // The reason brings its own separator, a space before "because" or a colon, so it is appended
    // directly to the prefix.
    EXPECT_EQ(state.error().Text(), kStatePrefix + c.reason);
    auto attempts = Yarn()->AppAttempts(kApp);
    ASSERT_FALSE(attempts) << c.reason;
    EXPECT_EQ(attempts.error().Text(), kAttemptsPrefix + c.reason);
  }
}

TEST_F(YARNTest, ATransportFailureKeepsItsText) {
  std::string url;
  {
    // The inner block destroys the server before the call, while the copied URL lives on; the
    // request then has no server to answer it.
    FakeServer gone;
    url = gone.URL();
  }
  auto yarn = YARNApi({url}, client_);
  auto state = yarn->State(kApp);
  ASSERT_FALSE(state);
  // rfind with position 0 can match only at the start, so this is a starts-with test. The rest of
  // the text depends on the platform and isn't compared.
  EXPECT_EQ(state.error().Text().rfind(std::string(kStatePrefix) + ": ", 0), 0u)
      << state.error().Text();
  // The 2 counts the colon and the space, so some text must follow them.
  EXPECT_GT(state.error().Text().size(), std::string(kStatePrefix).size() + 2);
}

// Calls the parser with the short prefix "P". The doubled prefix loses only its first copy, and
// "Java.lang.Exception:" with a capital J is kept. In the last case the lower-case name matches no
// known reason and the message shrinks to nothing, which leaves the expected text ending in a
// space.
TEST(YarnParseExceptionTest, RemovesTheJavaPrefixOnceAndOnlyAtTheStart) {
  struct {
    const char* exception;
    const char* message;
    const char* want;
  } cases[] = {
      {"NotFoundException", "java.lang.Exception: java.lang.Exception: x",
       "P because resource was not found:  java.lang.Exception: x"},
      {"NotFoundException", "Java.lang.Exception: x",
       "P because resource was not found: Java.lang.Exception: x"},
      {"NotFoundException", "short", "P because resource was not found: short"},
      {"notfoundexception", "java.lang.Exception:",
       "P because of an unknown error: notfoundexception "},
  };
  for (const auto& c : cases) {
    models::RMRemoteError remote;
    remote.RemoteException.Exception = c.exception;
    remote.RemoteException.Message = c.message;
    EXPECT_EQ(yarnParseException("P", remote).Text(), c.want);
  }
}

}  // namespace
}  // namespace mc::clients
