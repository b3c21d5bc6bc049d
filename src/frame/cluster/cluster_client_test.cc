/*
 * Sends real requests through NewClient to a fake TLS server and checks what arrives, what is
 * traced and what is warned about. The fixture prepares a store and an environment, tests change
 * either one, and Call() then builds a fresh context and client, so changes must be made before
 * it. The last two tests build the client themselves to capture its warnings in a string.
 */
#include "frame/cluster/cluster_client.h"

#include <gtest/gtest.h>

#include <map>

#include "clients/livy/livy_client.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/trace/logger.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"

namespace mc::frame {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::PluginHome;

// One run's context: a home with a store whose endpoint is the fake
// server's host, and the environment the test chooses.
class ClusterClientTest : public ::testing::Test {
 protected:
  // Colours are turned off so that traces and messages can be compared as plain text.
  // SSL_CERT_FILE names the test CA, without which the fake server's certificate would not be
  // accepted.
  void SetUp() override {
    SetColorsForTesting(false);
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":)" +
                   std::to_string(server_.port()) + "}");
    env_.Set("QUELLON_HOME", home_.path());
    env_.Set("SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file());
    server_.On("POST", "/gateway/default/livy/v1/batches",
               Answer::JSON(201, R"({"id":7,"state":"starting"})"));
  }
  // A traced run replaces the process-wide logger; this puts a plain one back so that the next
  // test does not inherit it.
  void TearDown() override { SetLogger(NewLogger("")); }

  // Makes the run's client and sends one Livy request through it.
  DoResult Call() {
    // Built anew on each call from the current store and environment. The member keeps the context
    // alive after Call() returns.
    context_ = GetPluginContext("marlow-compute", env_);
    Client client = NewClient(*context_);
    client.SetCredentials(Credentials("bob", "s3cret"));
    Request r = PostRequest(server_.URL() + "/gateway/default/livy/v1/batches");
    clients::SetLivyHeaders(r);
    // The second call is deliberate: the header count of 1 checked below shows that setting the
    // headers again does not add duplicates.
    clients::SetLivyHeaders(r);
    r.Body(nlohmann::json{{"file", "x.jar"}});
    return client.Do(r);
  }

  PluginHome home_;
  MapEnvironment env_;
  FakeServer server_;
  std::unique_ptr<PluginContext> context_;
};

TEST_F(ClusterClientTest, SendsAuthenticatedLivyRequestsToTheStoredHost) {
  server_.RequireBasicAuth("bob", "s3cret");
  DoResult r = Call();
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(r.StatusCode(), 201);
  auto got = server_.Requests().at(0);
  EXPECT_EQ(got.HeaderCount("X-Requested-By"), 1u);
  EXPECT_EQ(got.Header("X-Requested-By"), "livy");
  EXPECT_EQ(got.HeaderCount("Authorization"), 1u);
  EXPECT_EQ(got.Header("Authorization"), "Basic Ym9iOnMzY3JldA==");
}

TEST_F(ClusterClientTest, CredentialsStayHomeWhenTheEndpointIsElsewhere) {
  home_.SetStore(R"({"endpoint":"https://cluster.example.com"})");
  ASSERT_TRUE(Call().response);
  EXPECT_EQ(server_.Requests().at(0).HeaderCount("Authorization"), 0u);
}

TEST_F(ClusterClientTest, TheTrustStoreComesFromTheEnvironment) {
  // Replaces the whole environment so that SSL_CERT_FILE is absent. The system's roots do not know
  // the test CA, the handshake fails, and the server never counts a request.
  MapEnvironment no_roots({{"QUELLON_HOME", home_.path()}});
  env_ = no_roots;
  DoResult r = Call();
  EXPECT_FALSE(r.response);
  EXPECT_NE(r.error.Text().find("certificate"), std::string::npos)
      << r.error.Text();
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(ClusterClientTest, TracesToStandardErrorWithoutThePassword) {
  // The mixed case shows that the value is not compared letter by letter; it must not be taken for
  // a file name.
  env_.Set("QUELLON_TRACE", "True");
  mc::testing::CapturedStderr err(home_.path() + "/stderr.txt");
  ASSERT_FALSE(Call().error);
  std::string text = err.Text();
  EXPECT_NE(text.find("\nREQUEST: ["), std::string::npos) << text;
  EXPECT_NE(text.find("POST /gateway/default/livy/v1/batches HTTP/1.1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Authorization: [PRIVATE DATA HIDDEN]\n"),
            std::string::npos);
  EXPECT_NE(text.find("X-Requested-By: livy\r\n"), std::string::npos);
  EXPECT_NE(text.find("\nRESPONSE: ["), std::string::npos);
  EXPECT_NE(text.find("{\"id\":7,\"state\":\"starting\"}"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // Basic authentication carries the password in base64, so a search for the plain text alone
  // would miss a leak. Both forms have to be absent.
  EXPECT_EQ(text.find("Ym9iOnMzY3JldA=="), std::string::npos);
}

TEST_F(ClusterClientTest, TracesToANamedFileAndAppends) {
  // The capitals check that the path is used as written, even though the words true and false are
  // matched in any letter case.
  std::string file = home_.path() + "/Trace.LOG";
  env_.Set("QUELLON_TRACE", file);
  mc::testing::CapturedStderr err(home_.path() + "/stderr.txt");
  ASSERT_FALSE(Call().error);
  // The second call makes a new client and a new logger, so finding two requests in the file
  // proves that it is appended to, not truncated.
  ASSERT_FALSE(Call().error);
  std::string text = mc::testing::ReadWholeFile(file);
  size_t first = text.find("\nREQUEST: [");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("\nREQUEST: [", first + 1), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("Ym9iOnMzY3JldA=="), std::string::npos);
  EXPECT_EQ(err.Text(), "");
}

TEST_F(ClusterClientTest, NoTraceUnlessTheVariableAsksForIt) {
  for (std::string value : {"", "false", "FALSE", "False"}) {
    // The empty string stands for a variable that is not set at all, hence an environment built
    // without it rather than one that holds an empty value.
    if (value.empty()) {
      MapEnvironment fresh({{"QUELLON_HOME", home_.path()},
                            {"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}});
      env_ = fresh;
    } else {
      env_.Set("QUELLON_TRACE", value);
    }
    mc::testing::CapturedStderr err(home_.path() + "/stderr.txt");
    DoResult r = Call();
    ASSERT_FALSE(r.error) << value << ": " << r.error.Text();
    EXPECT_EQ(err.Text(), "") << value;
  }
}

// The run's client repeats a GET the gateway turned away, as often as
// MC_RETRIES says. Retry-After: 0 keeps the real pauses out of the test.
TEST_F(ClusterClientTest, RetriesAndTheStallLimitComeFromTheEnvironment) {
  const std::string path = "/gateway/default/livy/v1/batches/7";
  Answer busy = Answer::Text(503, "busy");
  busy.WithHeader("Retry-After", "0");
  // Attempts are the first try plus the retries: MC_RETRIES=4 gives 5 requests, and the 3 seen
  // with unset, empty or refused values come from a default of 2. The case with an escape
  // character checks that a warning prints it as \x1b instead of sending it to the terminal.
  struct Case {
    std::map<std::string, std::string> vars;
    size_t want_attempts;
    std::string want_warnings;
  } cases[] = {
      {{}, 3, ""},
      {{{"MC_RETRIES", "0"}}, 1, ""},
      {{{"MC_RETRIES", "1"}}, 2, ""},
      {{{"MC_RETRIES", "4"}}, 5, ""},
      {{{"MC_RETRIES", ""}}, 3, ""},
      {{{"MC_RETRIES", "11"}},
       3,
       "Ignoring MC_RETRIES=\"11\": expected a whole number from 0 to 10.\n"},
      {{{"MC_RETRIES", "-1"}},
       3,
       "Ignoring MC_RETRIES=\"-1\": expected a whole number from 0 to 10.\n"},
      {{{"MC_RETRIES", "two\x1b[2J"}, {"MC_STALL_SECONDS", "0"}},
       3,
       "Ignoring MC_RETRIES=\"two\\x1b[2J\": expected a whole number from 0 "
       "to 10.\nIgnoring MC_STALL_SECONDS=\"0\": expected a whole number "
       "from 1 to 3600.\n"},
      {{{"MC_STALL_SECONDS", "3601"}},
       3,
       "Ignoring MC_STALL_SECONDS=\"3601\": expected a whole number from 1 to "
       "3600.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_attempts);
    // A copy for each case, so that one case's variables do not reach the next.
    MapEnvironment env = env_;
    for (const auto& [k, v] : c.vars) env.Set(k, v);
    // A new server for each case starts its request count at 0.
    FakeServer server;
    home_.SetStore(R"({"endpoint":"https://127.0.0.1"})");
    server.On("GET", path, busy);
    context_ = GetPluginContext("marlow-compute", env);
    StringWriter warnings;
    Client client = NewClient(*context_, warnings);
    // Checked before any request is sent: the warnings come from making the client, retries first
    // and then the stall limit.
    EXPECT_EQ(warnings.str(), c.want_warnings);
    Request get = GetRequest(server.URL() + path);
    DoResult r = client.Do(get);
    // When the retries run out, the last 503 is handed back as an ordinary response.
    EXPECT_EQ(r.StatusCode(), 503);
    EXPECT_EQ(server.RequestCount(), c.want_attempts);
  }
}

TEST_F(ClusterClientTest, AStalledAnswerFailsAfterMcStallSeconds) {
  env_.Set("MC_STALL_SECONDS", "1");
  // Without retries there is a single attempt, which keeps the test short.
  env_.Set("MC_RETRIES", "0");
  const std::string path = "/gateway/default/livy/v1/batches/7";
  Answer never = Answer::JSON(200, R"({"id":7})");
  // 2.5 seconds of silence is well past the 1-second limit, so the client must give up before the
  // answer comes.
  never.delay = std::chrono::milliseconds(2500);
  server_.On("GET", path, never);
  context_ = GetPluginContext("marlow-compute", env_);
  StringWriter warnings;
  Client client = NewClient(*context_, warnings);
  Request get = GetRequest(server_.URL() + path);
  DoResult r = client.Do(get);
  EXPECT_FALSE(r.response);
  EXPECT_EQ(r.error.Text(), "Get \"" + server_.URL() + path +
                                "\": no data received for 1 seconds");
  EXPECT_EQ(warnings.str(), "");
}

}  // namespace
}  // namespace mc::frame
