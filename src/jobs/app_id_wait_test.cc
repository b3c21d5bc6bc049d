#include "jobs/app_id_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "frame/command/exit_status.h"
#include "frame/platform/io.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "testing/fake_interrupts.h"
#include "testing/fake_server.h"

namespace mc::jobs {
namespace {

using namespace std::chrono_literals;
using mc::testing::Answer;
using mc::testing::FakeInterrupts;
using mc::testing::FakeServer;
using mc::testing::ReceivedRequest;

constexpr char kBatch[] = "/gateway/default/livy/v1/batches/7";

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::SetColorsForTesting(false);
    frame::ExitStatus() = 0;
  }
  void TearDown() override { frame::ExitStatus() = 0; }

  // Runs the wait against the fake server with short timings.
  void Wait(std::chrono::milliseconds period, std::chrono::milliseconds give_up,
            InterruptWatch& interrupts) {
    WaitRequest request{mc::testing::WithCredentials(
                            mc::testing::NewTestClient(), {"alice", "pw"}),
                        server_.URL(), 7, "qln mc spark-job-status 7",
                        [this](const models::Batch& b) {
                          ++reports_;
                          ui_->Say("Application ID '%s'", b.AppId);
                        }};
    WaitForApplicationID(*ui_, interrupts, std::move(request),
                         {period, give_up});
  }

  FakeServer server_;
  frame::StringReader in_{""};
  frame::StringWriter out_;
  std::unique_ptr<frame::UI> ui_ = frame::NewUI(in_, out_);
  std::atomic<int> reports_{0};
};

const char kWaiting[] =
    "Job ID '7'\nWaiting for job to return application ID. Will check every "
    "%s seconds, and stop checking after %s minutes. Press Control C to stop "
    "waiting.\n";

TEST_F(WaitTest, TheApplicationIDOnTheFirstPollEndsTheWait) {
  server_.On("GET", kBatch,
             Answer::JSON(200, R"({"id":7,"appId":"application_1_7"})"));
  FakeInterrupts never;
  Wait(50ms, 10s, never);
  EXPECT_EQ(out_.str(), util::Format(kWaiting, "0", "0") +
                            "Application ID 'application_1_7'\nDone\n");
  EXPECT_EQ(reports_, 1);
  EXPECT_EQ(frame::ExitStatus(), 0);
  // A slow first answer lets later ticks poll too; one report still.
  ASSERT_GE(server_.RequestCount(), 1u);
  const ReceivedRequest r = server_.Requests()[0];
  EXPECT_EQ(r.Header("X-Requested-By"), "livy");
  EXPECT_EQ(r.Header("Authorization"), "Basic YWxpY2U6cHc=");
}

TEST_F(WaitTest, PollsUntilTheApplicationIDComes) {
  // Shared with a poll that may still be under way when the test ends.
  auto polls = std::make_shared<std::atomic<int>>(0);
  server_.On("GET", kBatch, [polls](const ReceivedRequest&) {
    return ++*polls < 3 ? Answer::JSON(200, R"({"id":7,"appId":null})")
                        : Answer::JSON(200, R"({"id":7,"appId":"app_3"})");
  });
  FakeInterrupts never;
  Wait(30ms, 10s, never);
  // Each tick starts its own poll, so on a loaded machine a fourth may be
  // under way before the third answers; the wait still reports once.
  EXPECT_GE(polls->load(), 3);
  EXPECT_NE(out_.str().find("Application ID 'app_3'\nDone\n"),
            std::string::npos);
  EXPECT_EQ(frame::ExitStatus(), 0);
}

TEST_F(WaitTest, AFailedPollEndsTheWaitWithStatusOne) {
  struct Case {
    Answer answer;
    const char* message;
  } cases[] = {
      {Answer::JSON(404, R"({"msg":"Session '7' not found."})"),
       "Server call failed. Job '7' was not found."},
      {Answer::JSON(401, ""),
       "Server call failed. Credentials provided are not correct."},
      {Answer::JSON(500, R"({"msg":"boom"})"), "Server call failed. 'boom'"},
  };
  for (const Case& c : cases) {
    frame::ExitStatus() = 0;
    out_.clear();
    server_.On("GET", kBatch, c.answer);
    FakeInterrupts never;
    Wait(30ms, 10s, never);
    EXPECT_EQ(out_.str(), util::Format(kWaiting, "0", "0") + "FAILED\n" +
                              c.message + "\n\nDone\n");
    EXPECT_EQ(frame::ExitStatus(), 1);
  }
  EXPECT_EQ(reports_, 0);
}

TEST_F(WaitTest, ALaterSuccessAfterAFailedPollChangesNothing) {
  auto polls = std::make_shared<std::atomic<int>>(0);
  server_.On("GET", kBatch, [polls](const ReceivedRequest&) {
    if (++*polls == 1) {
      Answer failed = Answer::JSON(500, R"({"message":"first failed"})");
      failed.delay = 400ms;
      return failed;
    }
    Answer late = Answer::JSON(200, R"({"id":7,"appId":"app_late"})");
    late.delay = 500ms;
    return late;
  });
  FakeInterrupts never;
  // Wide margins: a loaded machine starts the poll threads late.
  Wait(100ms, 10s, never);
  // Later polls started from 200 ms on, while the first was on the wire,
  // and answer from about 700 ms on.
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(out_.str(), util::Format(kWaiting, "0", "0") +
                            "FAILED\nServer call failed. 'first failed'\n\n"
                            "Done\n");
  EXPECT_EQ(frame::ExitStatus(), 1);
  EXPECT_EQ(reports_, 0);
  EXPECT_GE(polls->load(), 2);
}

// The run's client repeats a poll the gateway turned away, so a brief
// outage no longer ends the wait.
TEST_F(WaitTest, APollAnswered503TwiceAndThenWithTheBatchEndsWithTheID) {
  // A poll still on the wire when the wait ends is left to finish on its
  // own, after this test has returned: what it touches must outlive it.
  auto polls = std::make_shared<std::atomic<int>>(0);
  server_.On("GET", kBatch, [polls](const ReceivedRequest&) {
    return ++*polls <= 2
               ? Answer::Text(503, "<html>Service Unavailable</html>")
               : Answer::JSON(200, R"({"id":7,"appId":"app_9"})");
  });
  static auto* clock = new mc::testing::RecordingClock;
  frame::RetryPolicy retry;
  retry.retries = 2;
  retry.clock = clock;
  WaitRequest request{mc::testing::WithCredentials(
                          mc::testing::NewTestClient(retry), {"alice", "pw"}),
                      server_.URL(), 7, "qln mc spark-job-status 7",
                      [this](const models::Batch& b) {
                        ++reports_;
                        ui_->Say("Application ID '%s'", b.AppId);
                      }};
  FakeInterrupts never;
  WaitForApplicationID(*ui_, never, std::move(request), {30ms, 10s});
  EXPECT_EQ(out_.str(), util::Format(kWaiting, "0", "0") +
                            "Application ID 'app_9'\nDone\n");
  EXPECT_EQ(frame::ExitStatus(), 0);
  EXPECT_EQ(reports_, 1);
  // The batch came with the third answer, after two turned away: had a
  // turned-away poll not been repeated, the wait would have ended FAILED.
  // How many repeats have paused by now is not checked: it depends on
  // which polls were on the wire at once.
  EXPECT_GE(polls->load(), 3);
}

TEST_F(WaitTest, GivesUpWithoutChangingTheExitStatus) {
  server_.On("GET", kBatch, Answer::JSON(200, R"({"id":7,"appId":""})"));
  FakeInterrupts never;
  Wait(40ms, 200ms, never);
  EXPECT_EQ(out_.str(), util::Format(kWaiting, "0", "0") +
                            "Giving up after waiting 0 minutes.\nDone\n");
  EXPECT_EQ(frame::ExitStatus(), 0);
  // Each poll runs on a thread of its own; on a loaded machine the later
  // ones may not have reached the server by the give-up time.
  EXPECT_GE(server_.RequestCount(), 1u);
}

TEST_F(WaitTest, AnInterruptEndsTheWaitWithTheStatusCommand) {
  server_.On("GET", kBatch, Answer::JSON(200, R"({"id":7})"));
  FakeInterrupts soon(120ms);
  Wait(30ms, 10s, soon);
  EXPECT_EQ(out_.str(),
            util::Format(kWaiting, "0", "0") +
                "\n\nUser cancel requested.\n\nUse 'qln mc spark-job-status 7' "
                "to obtain the status of the job.\nDone\n");
  EXPECT_EQ(frame::ExitStatus(), 0);
}

TEST_F(WaitTest, TheDefaultTimingsAreTenSecondsAndTwoMinutes) {
  WaitTimings t;
  EXPECT_EQ(t.period, 10s);
  EXPECT_EQ(t.give_up, 120s);
}

}  // namespace
}  // namespace mc::jobs
