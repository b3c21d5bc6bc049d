// Control C on a Windows console, pressed while a command works: what it
// leaves behind and the status the program ends with. Each run gets a
// console of its own, so the event reaches the program alone.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/platform/file_name.h"
#include "testing/fake_server.h"
#include "testing/process.h"

namespace mc::commands {
namespace {

using namespace std::chrono_literals;
using mc::testing::Answer;
using mc::testing::ConsoleProcess;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;
using mc::testing::ReceivedRequest;
using nlohmann::json;
namespace stdfs = std::filesystem;

// What a console program ended by Control C exits with.
constexpr int kControlCExit = static_cast<int>(0xC000013Au);

constexpr char kV1[] = "/gateway/default/webhdfs/v1";
constexpr char kApp[] = "application_1700000000000_0007";
constexpr char kDriver[] = "container_1700000000000_0007_01_000001";
constexpr char kYarn[] =
    "/gateway/default/resourcemanager/v1/cluster/apps/"
    "application_1700000000000_0007";
constexpr char kLogFolder[] =
    "/gateway/default/webhdfs/v1/app-logs/livy/logs/"
    "application_1700000000000_0007";
constexpr char kLogFile[] = "worker1.example.com_8041";

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(frame::PathFromUtf8(dir), ec)) {
    names.insert(frame::Utf8FromPath(e.path().filename()));
  }
  return names;
}

// A gateway in front of WebHDFS, Livy, YARN and Ambari, every one of them
// slow where a command's work would be cut short; folders named in several
// scripts for the plug-in's home, the output and the temporary files.
class ControlCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& dir : {home_, out_, tmp_}) {
      stdfs::create_directories(frame::PathFromUtf8(dir));
    }
    stdfs::create_directories(
        frame::PathFromUtf8(home_ + "/.quellon/plugins/marlow-compute"));
    std::ofstream(
        frame::PathFromUtf8(home_ + "/.quellon/plugins/marlow-compute/config.json"))
        << json{{"endpoint", "https://127.0.0.1"},
                {"knoxPort", server_.port()},
                {"ambariPort", server_.port()}}
               .dump();
    server_.On("GET", "/api/v1/clusters",
               Answer::Text(200, R"({"items":[{"Clusters":{"cluster_name":"c1"}}]})"));
    server_.On("GET", "/api/v1/clusters/c1/configurations/service_config_versions",
               Answer::Text(200, R"({"items":[{"configurations":[
                   {"type":"core-site",
                    "properties":{"fs.defaultFS":"hdfs://nn:8020"}}]}]})"));
    server_.OnPrefix("*", kV1, [this](const ReceivedRequest& r) {
      return webhdfs(r);
    });
    server_.OnPrefix("PUT", "/dn", [this](const ReceivedRequest&) {
      return held(Answer::Redirect(201, "/"));
    });
    server_.On("GET", "/gateway/default/livy/v1/batches/7",
               Answer::JSON(200, R"({"id":7,"state":"running"})"));
    server_.On("GET", "/gateway/default/livy/v1/batches/42",
               Answer::JSON(200, json{{"id", 42}, {"state", "success"},
                                      {"appId", kApp}}
                                     .dump()));
    server_.On("GET", std::string(kYarn) + "/state",
               Answer::JSON(200, R"({"state":"FINISHED"})"));
    server_.On("GET", std::string(kYarn) + "/appattempts",
               Answer::JSON(200, R"({"appAttempts":{"appAttempt":[)" +
                                     json{{"id", 1},
                                          {"containerId", kDriver},
                                          {"logsLink",
                                           std::string("http://worker1.example.com:8042/"
                                                       "node/containerlogs/") +
                                               kDriver + "/alice"}}
                                         .dump() +
                                     "]}}"));
  }

  // The answers of the work that Control C cuts short come only when the
  // test ends.
  void TearDown() override { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(hold_mu_);
      released_ = true;
    }
    hold_cv_.notify_all();
  }
  Answer held(Answer a) {
    std::unique_lock<std::mutex> lock(hold_mu_);
    hold_cv_.wait_for(lock, 300s, [&] { return released_; });
    return a;
  }

  Answer webhdfs(const ReceivedRequest& r) {
    const std::string& q = r.raw_query;
    if (q == "op=GETHOMEDIRECTORY") {
      return Answer::JSON(200, R"({"Path":"/user/alice"})");
    }
    if (r.path == kLogFolder || r.path == std::string(kLogFolder) + "/") {
      return Answer::JSON(
          200, json{{"FileStatuses",
                     {{"FileStatus",
                       {{{"pathSuffix", kLogFile}, {"type", "FILE"},
                         {"length", 4096}}}}}}}
                   .dump());
    }
    if (q.find("op=OPEN") != std::string::npos) {
      Answer open = Answer::Text(200, "late");
      open.content_type = "application/octet-stream";
      return held(open);
    }
    if (q == "op=GETFILESTATUS") {
      // No status for the aggregated log: it is downloaded whole.
      if (r.path.starts_with(kLogFolder)) return Answer::JSON(404, "{}");
      return Answer::JSON(200, R"({"FileStatus":{"type":"FILE","length":4}})");
    }
    if (q.find("op=MKDIRS") != std::string::npos) {
      return Answer::JSON(200, R"({"boolean":true})");
    }
    if (q.find("op=CREATE") != std::string::npos) {
      return Answer::Redirect(307, server_.URL() + "/dn" + r.path);
    }
    if (q.find("op=DELETE") != std::string::npos) {
      return Answer::JSON(200, R"({"boolean":true})");
    }
    return Answer::Text(400, "unexpected " + r.method + " " + r.Target());
  }

  // Runs the program in its console, presses Control C once ready() holds,
  // and waits for its end. An upload's rollback waits for the upload's
  // answer: with answer_after_press, the held answers then come.
  ProcessResult RunAndPress(
      std::vector<std::string> args,
      const std::function<bool(const ConsoleProcess&)>& ready,
      bool answer_after_press = false) {
    args.insert(args.begin() + 1, {"--user", "alice", "--password", "pw"});
    ConsoleProcess program(MC_BINARY_PATH, args,
                           {{"QUELLON_HOME", home_},
                            {"QUELLON_COLOR", "false"},
                            {"TMPDIR", tmp_},
                            {"SSL_CERT_FILE",
                             mc::testing::SharedTestCA().ca_file()}});
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!ready(program) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ready(program)) << "the work never began";
    program.PressControlC();
    if (answer_after_press) Release();
    return program.Wait();
  }
  size_t Sent(const std::string& method, const std::string& path_start) const {
    size_t n = 0;
    for (const auto& r : server_.Requests()) {
      n += r.method == method && r.path.starts_with(path_start);
    }
    return n;
  }

  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  bool released_ = false;
  FakeServer server_;
  mc::testing::ScopedTempDir base_;
  std::string home_ = base_.path() + "/Zoë-Дом-家-🏠";
  std::string out_ = base_.path() + "/папка-フォルダ";
  std::string tmp_ = base_.path() + "/tmp-Ωμέγα-📁";
};

// The partial download goes; the destination never appears.
TEST_F(ControlCTest, ADownloadLeavesNothingBehind) {
  ProcessResult r = RunAndPress(
      {"file-system", "get", "/user/alice/a.csv", out_ + "/données.csv"},
      [&](const ConsoleProcess&) { return !namesIn(out_).empty(); });
  EXPECT_EQ(r.exit_code, kControlCExit) << r.out << r.err;
  EXPECT_EQ(namesIn(out_), std::set<std::string>{});
}

// The aggregated log's copy goes, and no log is saved.
TEST_F(ControlCTest, SparkLogsLeavesNothingBehind) {
  ProcessResult r = RunAndPress({"spark-logs", "--driver", "--outputDir", out_, "42"},
                                [&](const ConsoleProcess&) { return !namesIn(tmp_).empty(); });
  EXPECT_EQ(r.exit_code, kControlCExit) << r.out << r.err;
  EXPECT_EQ(namesIn(tmp_), std::set<std::string>{});
  EXPECT_EQ(namesIn(out_), std::set<std::string>{});
}

// The HDFS work folder of an upload cut short is removed again, and nothing
// is submitted.
TEST_F(ControlCTest, StagingRemovesTheStagedFolder) {
  const std::string script = out_ + "/скрипт-🐍.py";
  std::ofstream(frame::PathFromUtf8(script)) << "print('hi')\n";
  ProcessResult r = RunAndPress({"spark-submit", "--upload", script},
                                [&](const ConsoleProcess&) { return Sent("PUT", "/dn") > 0; },
                                true);
  EXPECT_EQ(r.exit_code, kControlCExit) << r.out << r.err;
  std::vector<std::string> deleted;
  std::string made;
  for (const auto& q : server_.Requests()) {
    if (q.raw_query.find("op=MKDIRS") != std::string::npos) made = q.path;
    if (q.method == "DELETE") deleted.push_back(q.path);
  }
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(deleted, std::vector<std::string>{made});
  EXPECT_EQ(Sent("POST", "/gateway/default/livy"), 0u);
}

// The wait takes Control C itself: it stops, says how to look again, and
// ends with the status it documents; the job is left running.
TEST_F(ControlCTest, TheJobWaitEndsWith130) {
  ProcessResult r = RunAndPress(
      {"spark-job-wait", "7"},
      [](const ConsoleProcess& p) {
        return p.OutputSoFar().find("State 'running'") != std::string::npos;
      });
  EXPECT_EQ(r.exit_code, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("User cancel requested.\n\nUse 'qln mc "
                       "spark-job-status 7' to obtain the status of the job.\n"),
            std::string::npos)
      << r.out;
  for (const auto& q : server_.Requests()) EXPECT_EQ(q.method, "GET");
}

}  // namespace
}  // namespace mc::commands
