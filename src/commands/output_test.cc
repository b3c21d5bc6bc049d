// MC_OUTPUT=json: whatever the run ends with, standard output is one JSON
// object and a line break, and the exit status is the text mode's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/gateway_command_test.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::ProcessResult;

constexpr char kBatches[] = "/gateway/default/livy/v1/batches/";

class JSONOutputTest : public mc::testing::GatewayCommandTest {
 protected:
  ProcessResult RunJSON(const std::string& command,
                        std::vector<std::string> args,
                        const std::string& password = "s3cr3tpw") {
    return Run(command, std::move(args), {{"MC_OUTPUT", "json"}}, password);
  }
};

// One line that parses as an object, and nothing else.
nlohmann::json onlyRecord(const ProcessResult& r) {
  // ASSERT cannot be used in a function that returns a value, so empty output is returned as null
  // here, before size() - 1 below could wrap around.
  EXPECT_FALSE(r.out.empty());
  if (r.out.empty()) return nullptr;
  // The first line break must be the last character, which rules out a second line and a missing
  // break alike: for "{}\n" both sides are 2.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  // With exceptions off, bad JSON gives a discarded value, which fails the object check instead of
  // throwing.
  nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_TRUE(doc.is_object()) << r.out;
  return doc;
}

TEST_F(JSONOutputTest, FailuresAreErrorRecordsWithTheTextModesStatus) {
  // Makes the row with the password "wrong" end in 401, while the row for batch 8 gets past the
  // login to its 404.
  server_.RequireBasicAuth("alice", "s3cr3tpw");
  server_.On("GET", std::string(kBatches) + "8",
             Answer::Text(404, "batch 8 not found"));
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string password;
    int exit_code;
    nlohmann::json error;
    std::string on_stderr;
  } cases[] = {
      {"nope", {}, "s3cr3tpw", 1, {{"message", "Bad Command nope"}},
       "FAILED\nBad Command nope"},
      {"spark-job-status", {"--bogus", "7"}, "s3cr3tpw", 2,
       {{"message", "flag provided but not defined: -bogus"}}, "NAME:"},
      {"file-system", {"rm", "-Q", "x"}, "s3cr3tpw", 2,
       {{"message", "flag provided but not defined: -Q"}}, "Usage of rm:"},
      {"spark-job-status", {"7"}, "wrong", 1, {{"httpStatus", 401}},
       "FAILED\n"},
      {"spark-job-status", {"8"}, "s3cr3tpw", 1, {{"httpStatus", 404}},
       "FAILED\n"},
  };
  for (const Case& c : cases) {
    // The unknown command runs straight through home_, so its row's password plays no part.
    ProcessResult r = c.name == "nope"
                          ? home_.Run({"nope"}, "", {{"MC_OUTPUT", "json"}})
                          : RunJSON(c.name, c.args, c.password);
    SCOPED_TRACE(c.name + " " + (c.args.empty() ? "" : c.args[0]));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    nlohmann::json doc = onlyRecord(r);
    // ASSERT, since indexing a missing "error" below would add it to doc and blur the cause.
    ASSERT_TRUE(doc.contains("error")) << r.out;
    EXPECT_TRUE(doc["error"]["message"].is_string());
    // Compares only the fields a row lists, so the 401 and 404 rows pin httpStatus and leave the
    // message's wording open.
    for (const auto& [key, value] : c.error.items()) {
      EXPECT_EQ(doc["error"][key], value) << r.out;
    }
    EXPECT_NE(r.err.find(c.on_stderr), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("s3cr3tpw"), std::string::npos);
  }
}

// Help is for people: it stays where it is today.
TEST_F(JSONOutputTest, HelpIsTheUsageOnStandardOutput) {
  ProcessResult r = RunJSON("spark-job-status", {"-h"});
  EXPECT_EQ(r.exit_code, 2);
  // rfind with position 0 matches only at the start, so nothing may come before the usage.
  EXPECT_EQ(r.out.rfind("NAME:\n   spark-job-status", 0), 0u) << r.out;
}

TEST_F(JSONOutputTest, ASuccessIsTheRecordAloneAndThePeoplesTextGoesToStderr) {
  // The log holds U+009B, a control character whose UTF-8 bytes are C2 9B. The record must carry
  // it escaped, so those raw bytes are searched for below.
  server_.On("GET", std::string(kBatches) + "7",
             Answer::JSON(200, R"({"id":7,"state":"running","appId":"app_7",)"
                               R"("log":["a\u009b2J"]})"));
  ProcessResult r = RunJSON("spark-job-status", {"7"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  nlohmann::json doc = onlyRecord(r);
  EXPECT_EQ(doc["id"], 7);
  EXPECT_EQ(doc["state"], "running");
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << "C1 escaped";
  // Equality, not a search: anything on stderr besides contacting_ fails the test.
  EXPECT_EQ(r.err, contacting_) << "the rest would repeat the record";
}

}  // namespace
}  // namespace mc::commands
