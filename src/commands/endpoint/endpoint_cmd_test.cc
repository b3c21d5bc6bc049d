/*
 * Runs the endpoint command as a process against a store of its own and compares the exit code,
 * the exact output and the text of the store afterwards. Most tests write the store first, run
 * once and read it back, since what a refused or failed run leaves behind matters as much as what
 * it prints. The ports are answered through standard input, and a run without input covers the
 * defaults.
 */
#include "commands/endpoint/endpoint_cmd.h"

#include <gtest/gtest.h>

#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

using mc::testing::ProcessResult;

class EndpointCmdTest : public ::testing::Test {
 protected:
  // Without `input` the process meets the end of its input at the first prompt.
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::string& input = "") {
    return home_.Run(args, input);
  }
  std::string StoreText() const { return home_.StoreText(); }
  void SetStore(const std::string& json) { home_.SetStore(json); }
  // The expected usage is built from the declaration itself, so a change to its flags or texts
  // needs no change here.
  std::string FullUsage() const {
    return DeclaredCommand(EndpointCommand()).fullUsage();
  }

  testing::PluginHome home_;
};

TEST_F(EndpointCmdTest, ShowsNoValuesOnAFreshStore) {
  ProcessResult r = Run({"endpoint"});
  EXPECT_EQ(r.exit_code, 0);
  // The blanks at the line ends belong to the table and are compared too.
  EXPECT_EQ(r.out,
            "OK\n"
            "                  \n"
            "Endpoint:      No value set   \n"
            "Ambari Port:   No value set   \n"
            "Knox Port:     No value set   \n");
}

TEST_F(EndpointCmdTest, SetsTheNormalisedEndpointAndAskedPorts) {
  // Normalising lowers the scheme, keeps the case of the host and drops user, port, path, query
  // and fragment. 70000 is above 65535 and 0 is no port, so the Ambari question comes three times
  // before the empty line takes 9443; 8444 then answers the Knox question.
  ProcessResult r =
      Run({"endpoint", "HTTPS://bob@Cluster.example.com:9443/x?y=1#z"},
          "70000\n0\n\n8444\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Registering endpoint 'https://Cluster.example.com'...\n"
            "Ambari Port Number [Optional: Press enter for default value] "
            "(9443)> 70000\n"
            "70000 is not a port number\n"
            "Ambari Port Number [Optional: Press enter for default value] "
            "(9443)> 0\n"
            "0 is not a port number\n"
            "Ambari Port Number [Optional: Press enter for default value] "
            "(9443)> \n"
            "Knox Port Number [Optional: Press enter for default value] "
            "(8443)> 8444\n"
            "OK\n"
            "Endpoint 'https://Cluster.example.com' set.\n");
  EXPECT_EQ(StoreText(),
            "{\n  \"ambariPort\": 9443,\n  \"endpoint\": "
            "\"https://Cluster.example.com\",\n  \"knoxPort\": 8444\n}");

  ProcessResult shown = Run({"endpoint"});
  EXPECT_EQ(shown.out,
            "OK\n"
            "                  \n"
            "Endpoint:      https://Cluster.example.com   \n"
            "Ambari Port:   9443   \n"
            "Knox Port:     8444   \n");
}

TEST_F(EndpointCmdTest, EndOfInputKeepsTheDefaultPorts) {
  ProcessResult r = Run({"endpoint", "https://h.example.com"});
  EXPECT_EQ(r.exit_code, 0);
  // Only the end is compared here, as the prompts print before it.
  EXPECT_NE(r.out.find("OK\nEndpoint 'https://h.example.com' set.\n"),
            std::string::npos);
  EXPECT_NE(StoreText().find("\"ambariPort\": 9443"), std::string::npos);
  EXPECT_NE(StoreText().find("\"knoxPort\": 8443"), std::string::npos);
}

TEST_F(EndpointCmdTest, RefusesWhatIsNoHTTPSURL) {
  SetStore(R"({"endpoint":"https://old.example.com"})");
  // One has the wrong scheme, one has no scheme and one has a port that is not a number.
  for (std::string bad : {"http://cluster.example.com", "cluster.example.com",
                          "https://h:port"}) {
    ProcessResult r = Run({"endpoint", bad});
    EXPECT_EQ(r.exit_code, 1) << bad;
    EXPECT_EQ(r.out, "FAILED\nSupplied endpoint '" + bad +
                         "' was not a valid URL.\nCall endpoint again with a "
                         "valid URL (e.g. https://mycluster.example.com).\n\n");
    // The store keeps even its compact spacing, which shows that it was not written again.
    EXPECT_EQ(StoreText(), R"({"endpoint":"https://old.example.com"})");
  }
}

TEST_F(EndpointCmdTest, UnsetErasesAndIgnoresArguments) {
  SetStore(R"({"ambariPort":9443,"endpoint":"https://h","knoxPort":8443,)"
           R"("username":"bob"})");
  ProcessResult r = Run({"endpoint", "--unset", "https://other.example.com"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "OK\nEndpoint has been erased.\n");
  // The three endpoint keys go and the user name stays; the argument beside --unset is not stored.
  EXPECT_EQ(StoreText(), "{\n  \"username\": \"bob\"\n}");
}

TEST_F(EndpointCmdTest, TooManyArgumentsIsAFailure) {
  ProcessResult r = Run({"endpoint", "https://a", "https://b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Incorrect Usage.\n" + FullUsage() + "\n");
}

TEST_F(EndpointCmdTest, AFailedStoreWriteIsReportedInsteadOfOK) {
  if (!mc::testing::kWritesCanBeLimited) GTEST_SKIP() << "no file size limit here";
  ASSERT_EQ(Run({"endpoint"}).exit_code, 0);  // makes the host's files
  SetStore(R"({"endpoint":"https://h","knoxPort":8443})");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"endpoint", "--unset"},
        std::vector<std::string>{"endpoint", "https://new.example.com"}}) {
    // The two empty lines are there for the port questions, should a run get that far.
    ProcessResult r = home_.RunWithoutWrites(args, "\n\n");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("FAILED\nUnable to save plugin config: "),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("OK\n"), std::string::npos) << r.out;
    EXPECT_EQ(StoreText(), R"({"endpoint":"https://h","knoxPort":8443})");
  }
}

}  // namespace
}  // namespace mc::commands
