#include "commands/spark_cancel/cancel_cmd.h"

#include <gtest/gtest.h>

#include "testing/gateway_command_test.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

class CancelCmdTest : public mc::testing::GatewayCommandTest {
 protected:
  ProcessResult Cancel(std::vector<std::string> args,
                       const std::string& password = "s3cr3tpw") {
    return Run("spark-job-cancel", std::move(args), {}, password);
  }
};

// A cancellation is not repeated: a gateway that answered 502 or 503 may
// well have passed the DELETE on, so the failure is shown after one call.
TEST_F(CancelCmdTest, TheDeletionIsSentOnceWhateverTheGatewaySays) {
  for (int status : {502, 503, 504}) {
    server_.On("DELETE", "/gateway/default/livy/v1/batches/7",
               Answer::Text(status, "busy").WithHeader("Retry-After", "0"));
    const size_t before = server_.RequestCount();
    ProcessResult r = Cancel({"7"});
    EXPECT_EQ(r.exit_code, 1) << status;
    EXPECT_EQ(r.out, contacting_ +
                         "FAILED\nServer call failed. 'Error response from "
                         "server. Status code: " +
                         std::to_string(status) + "; message: busy'\n\n");
    EXPECT_EQ(server_.RequestCount() - before, 1u) << status;
  }
}

// The credentials typed are the ones sent; the wrong ones are the 401 text,
// not a job that looks cancelled.
TEST_F(CancelCmdTest, CancelsOnlyWithTheRightCredentials) {
  server_.RequireBasicAuth("alice", "s3cr3tpw");
  server_.On("DELETE", "/gateway/default/livy/v1/batches/7",
             Answer::JSON(200, R"({"msg":"deleted"})"));
  ProcessResult wrong = Cancel({"7"}, "guess");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out, contacting_ +
                           "FAILED\nServer call failed. Credentials provided "
                           "are not correct.\n\n");
  ProcessResult right = Cancel({"7"});
  EXPECT_EQ(right.exit_code, 0) << right.out;
  EXPECT_NE(right.out.find("OK\ndeleted\n"), std::string::npos) << right.out;
}

// Whatever is typed as the job ID names one batch: a deletion can reach no
// other resource of the gateway.
TEST_F(CancelCmdTest, TheJobIDIsOnePathSegment) {
  ProcessResult r = Cancel({"7/../../../webhdfs/v1/user?op=DELETE"});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].method, "DELETE");
  EXPECT_EQ(server_.Requests()[0].Target(),
            "/gateway/default/livy/v1/batches/"
            "7%2F..%2F..%2F..%2Fwebhdfs%2Fv1%2Fuser%3Fop%3DDELETE");
}

// A success whose body is not Livy's answer is not reported as done.
TEST_F(CancelCmdTest, AnUnreadableSuccessIsAFailure) {
  server_.On("DELETE", "/gateway/default/livy/v1/batches/7",
             Answer::Text(200, "<html>\x1b[2Jmaintenance</html>"));
  ProcessResult r = Cancel({"7"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind(contacting_ + "FAILED\nServer call failed. '", 0), 0u)
      << r.out;
  EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mc::commands
