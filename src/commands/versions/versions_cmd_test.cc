/*
 * Runs the versions command as a separate process against a fake Ambari server and compares
 * output, exit status and requests. The fixture makes the server demand basic authentication and
 * writes its port to the store. Run supplies matching credentials, while RunArgs passes the
 * arguments untouched for tests about missing ones. Several tests also check the request count,
 * either to show that one query is enough or that a refusal came before contact.
 */
#include "commands/versions/versions_cmd.h"

#include <gtest/gtest.h>

#include "testing/fake_server.h"
#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

constexpr char kStacksPath[] = "/api/v1/stacks";

// Two stacks of two services each, in an order no sorting would give.
constexpr char kTwoStacks[] = R"({"items":[
  {"versions":[{"services":[
    {"StackServices":{"display_name":"YARN","service_version":"2.7.3"}},
    {"StackServices":{"display_name":"HDFS","service_version":"2.7.3"}}]}]},
  {"versions":[{"services":[
    {"StackServices":{"display_name":"Spark2","service_version":"2.3.0"}},
    {"StackServices":{"display_name":"Apache NiFi","service_version":"1.5"}}]}]}
]})";

class VersionsCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ambari_.RequireBasicAuth("alice", "pw");
    // Only ambariPort leads to the fake server. knoxPort is a different port, so a request sent
    // there would not be answered by it.
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","ambariPort":)" +
                   std::to_string(ambari_.port()) + R"(,"knoxPort":1})");
  }

  // Extra arguments go after the credentials, and the input becomes what the program reads when it
  // asks for something.
  ProcessResult Run(std::vector<std::string> extra = {},
                    const std::string& input = "") {
    std::vector<std::string> args = {"versions", "--user", "alice",
                                     "--password", "pw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunArgs(args, input);
  }
  ProcessResult RunArgs(const std::vector<std::string>& args,
                        const std::string& input = "") {
    return home_.Run(args, input,
                     {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}});
  }

  FakeServer ambari_;
  testing::PluginHome home_;
};

// With two clusters in the answer, the version of the first, HDP-2.6, is shown and the second is
// ignored.
TEST_F(VersionsCmdTest, ShowsTheFirstClusterVersion) {
  ambari_.On("GET", "/api/v1/clusters", Answer::Text(200, R"({"items":[
      {"Clusters":{"cluster_name":"c1","version":"HDP-2.6"}},
      {"Clusters":{"cluster_name":"c2","version":"HDP-3.1"}}]})"));
  ProcessResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "OK\nCombined hadoop spark cluster version: HDP-2.6\n");
  ASSERT_EQ(ambari_.RequestCount(), 1u);
  // The header is part of the contract with Ambari, which uses X-Requested-By as protection
  // against cross-site request forgery.
  EXPECT_EQ(ambari_.Requests()[0].Header("X-Requested-By"), "ambari");
}

// Ambari's names, versions and messages are shown with their control
// characters as escapes.
TEST_F(VersionsCmdTest, AmbarisControlCharactersAreShownAsEscapes) {
  ambari_.On("GET", "/api/v1/clusters", Answer::Text(200, R"({"items":[
      {"Clusters":{"cluster_name":"c1","version":"HDP\u001b[2J-2.6\r"}}]})"));
  ProcessResult version = Run();
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out,
            "OK\nCombined hadoop spark cluster version: HDP\\x1b[2J-2.6\\r\n");

  ambari_.On("GET", kStacksPath, Answer::Text(200, R"({"items":[
    {"versions":[{"services":[
      {"StackServices":{"display_name":"YA\nRN","service_version":"2.7\u0007"}}]}]}]})"));
  ProcessResult details = Run({"--serviceDetails"});
  EXPECT_EQ(details.exit_code, 0) << details.err;
  // Column width is measured on the escaped text: YA\x0aRN has 8 characters and gets 7 spaces,
  // reaching the 15 of "Service Name" plus three.
  EXPECT_EQ(details.out,
            "OK\n"
            "Service Name   Service Version   \n"
            "YA\\x0aRN       2.7\\x07   \n");

  // Error messages from the server take another route to the terminal than table cells, so their
  // escaping is checked separately.
  ambari_.On("GET", kStacksPath,
             Answer::Text(500, R"({"message":"down\u001b]0;t\u0007"})"));
  ProcessResult failed = Run({"--serviceDetails"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out,
            "FAILED\nServer call failed: 'down\\x1b]0;t\\x07'\n\n");
}

// The rows must follow the answer, stack by stack; sorted by name, Apache NiFi would come first.
// The first column is 15 wide, the 12 characters of its heading plus three, while the last column
// is not padded to its heading.
TEST_F(VersionsCmdTest, ServiceDetailsListEveryServiceInAnswerOrder) {
  ambari_.On("GET", kStacksPath, Answer::Text(200, kTwoStacks));
  ProcessResult r = Run({"--serviceDetails"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "OK\n"
            "Service Name   Service Version   \n"
            "YARN           2.7.3   \n"
            "HDFS           2.7.3   \n"
            "Spark2         2.3.0   \n"
            "Apache NiFi    1.5   \n");
  ASSERT_EQ(ambari_.RequestCount(), 1u);
  // The raw query is compared, so the slashes, commas and separators must be sent exactly like
  // this. It asks for active versions and for just the two fields the table shows.
  EXPECT_EQ(ambari_.Requests()[0].raw_query,
            "versions/Versions/active=true&fields=versions/services/"
            "StackServices/display_name,versions/services/StackServices/"
            "service_version");
}

// An empty service list is a success with a bare header, unlike an empty cluster list, which is
// reported as a failure.
TEST_F(VersionsCmdTest, AStackWithoutServicesGivesOnlyTheHeader) {
  ambari_.On("GET", kStacksPath,
             Answer::Text(200, R"({"items":[{"versions":[{"services":[]}]}]})"));
  ProcessResult r = Run({"--serviceDetails"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "OK\nService Name   Service Version   \n");
}

TEST_F(VersionsCmdTest, FailuresOfAmbariAreReportedOnce) {
  // Each case names the path its options lead to. A 403 and a 404 have fixed messages, whereas a
  // 500 quotes the server's message, or the status code and whole body when that message is empty.
  struct {
    std::vector<std::string> extra;
    const char* path;
    Answer answer;
    std::string message;
  } cases[] = {
      {{}, "/api/v1/clusters",
       Answer::Text(403, R"({"status": 403, "message": "Full authentication is required to access this resource"})"),
       "Server call failed. Credentials provided are not correct."},
      {{"--serviceDetails"}, kStacksPath, Answer::Text(404, ""),
       "Server call failed. Please check to see if port number is correct."},
      {{}, "/api/v1/clusters",
       Answer::Text(500, R"({"status": 500, "message": "Internal error"})"),
       "Server call failed: 'Internal error'"},
      {{"--serviceDetails"}, kStacksPath,
       Answer::Text(500, R"({"status": 500, "message": ""})"),
       "Error retrieving version Error response from server. Status code: "
       "500; message: {\"status\": 500, \"message\": \"\"}"},
      // No cluster means no version to show.
      {{}, "/api/v1/clusters", Answer::Text(200, R"({"href":"x","items":[ ]})"),
       "Ambari reports no cluster, so there is no cluster version to show."},
  };
  for (const auto& c : cases) {
    ambari_.On("GET", c.path, c.answer);
    ProcessResult r = Run(c.extra);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    // The whole output is compared, so a message printed twice, or an OK before the failure, would
    // break the test.
    EXPECT_EQ(r.out, "FAILED\n" + c.message + "\n\n");
  }
}

// No credentials are given, yet the output starts directly with FAILED: the extra argument is
// refused before the user is asked for anything.
TEST_F(VersionsCmdTest, AnExtraArgumentIsIncorrectUsage) {
  ProcessResult r = RunArgs({"versions", "now"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "FAILED\nIncorrect Usage.\n\n" +
                       DeclaredCommand(VersionsCommand()).fullUsage() + "\n");
  EXPECT_EQ(ambari_.RequestCount(), 0u);
}

TEST_F(VersionsCmdTest, NeedsTheAmbariPort) {
  // Replaces the store from SetUp with one that has a Knox port but no Ambari port, which shows
  // that the former does not stand in for the latter.
  home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":8443})");
  ProcessResult r = Run();
  EXPECT_EQ(r.exit_code, 1);
  // Only the beginning is compared; what follows the message is left open.
  EXPECT_TRUE(r.out.starts_with(
      "FAILED\nPort ambariPort was not set or found. Call endpoint first.\n"))
      << r.out;
  EXPECT_EQ(ambari_.RequestCount(), 0u);
}

TEST_F(VersionsCmdTest, AsksForThePasswordOfTheStoredUser) {
  // This store holds the user name, so the run needs neither --user nor --password and takes the
  // password from its input.
  home_.SetStore(R"({"endpoint":"https://127.0.0.1","ambariPort":)" +
                 std::to_string(ambari_.port()) + R"(,"username":"alice"})");
  ambari_.On("GET", "/api/v1/clusters",
             Answer::Text(200, R"({"items":[{"Clusters":{"version":"V"}}]})"));
  ProcessResult r = RunArgs({"versions"}, "pw\n");
  // The fake server accepts only alice with pw, so success shows that both the stored name and the
  // typed password were sent.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("Current user is 'alice'\n")) << r.out;
  // Checking just the start and the end leaves the wording of the password prompt between them
  // open.
  EXPECT_TRUE(r.out.ends_with("OK\nCombined hadoop spark cluster version: V\n"))
      << r.out;
}

}  // namespace
}  // namespace mc::commands
