/*
 * Runs commands of the built program end to end against a local fake gateway. SetUp writes the
 * endpoint and the server's port to the store file of a temporary home, and Run starts the program
 * in that home with a fixed user. The two expected texts are built from the same port, so tests
 * can match the program's messages exactly.
 */
#ifndef MC_TESTING_GATEWAY_COMMAND_TEST_H_
#define MC_TESTING_GATEWAY_COMMAND_TEST_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_server.h"
#include "testing/plugin_home.h"
#include "testing/process.h"
#include "testing/test_ca.h"

namespace mc::testing {

// The built program run against a fake gateway: the store names the
// server, its authority is trusted, and the user is alice.
class GatewayCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.SetStore(nlohmann::json{{"endpoint", "https://127.0.0.1"},
                                  {"knoxPort", server_.port()}}
                       .dump());
    contacting_ = "Contacting endpoint 'https://127.0.0.1:" +
                  std::to_string(server_.port()) + "'...\n";
    finished_ = "Finished contacting endpoint 'https://127.0.0.1:" +
                std::to_string(server_.port()) + "'\nOK\n";
  }
  ProcessResult Run(const std::string& command, std::vector<std::string> args,
                    std::map<std::string, std::string> env = {},
                    const std::string& password = "s3cr3tpw") {
    // The command and the login options go in front: Run("x", {"--y"}) passes x --user alice
    // --password s3cr3tpw --y.
    args.insert(args.begin(),
                {command, "--user", "alice", "--password", password});
    // Assigned after the caller's variables are in, so the test authority replaces any
    // SSL_CERT_FILE passed in env.
    env["SSL_CERT_FILE"] = SharedTestCA().ca_file();
    return home_.Run(args, "", env);
  }

  FakeServer server_;
  PluginHome home_;
  std::string contacting_, finished_;
};

}  // namespace mc::testing

#endif  // MC_TESTING_GATEWAY_COMMAND_TEST_H_
