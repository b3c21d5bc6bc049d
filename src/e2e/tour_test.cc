/*
 * Runs the built plug-in, command by command, against a sandbox child process and checks exit
 * statuses, output and the files that appear on both sides. Every test starts its own sandbox, so
 * job numbers begin at 0 and nothing carries over between tests. The fixture's SetUp stores the
 * endpoint and the user first, because the cluster commands rely on both. Text-mode commands
 * mostly go through cluster(), which adds the password, and then run(), which sets the environment
 * and checks for leftover temporary files. The JSON tour shares that fixture but sends its
 * commands through record(), which also validates each answer against a schema.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "testing/plugin_home.h"
#include "testing/process.h"

namespace mc {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ProcessResult;

// The built sandbox program running as a child process with its state in a
// private folder, stopped with SIGTERM at the end.
class SandboxProcess {
 public:
  // Starts the child, then waits for the sandbox.json it writes and takes the ports from there. If
  // the file never appears or does not parse, both ports stay 0, so a test must check knox_port()
  // before it goes on.
  SandboxProcess() {
    state_ = dir_.path() + "/state";
    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls are allowed.
    std::string out = dir_.path() + "/sandbox.out";
    // The array points into state_, so state_ must not change before the exec. The closing nullptr
    // is how execve finds the end of the list.
    const char* argv[] = {MC_SANDBOX_PATH, "--state", state_.c_str(), "--pace", "0.1", nullptr};
    // This is the child's whole environment; nothing of the test's own is inherited. The password
    // has to be the one that cluster() and record() pass.
    const char* envp[] = {"MC_SANDBOX_PASSWORD=e2e-s3cret", "PATH=/usr/bin:/bin", nullptr};
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
      // Only standard output goes to the file that output() reads; standard error stays the test's
      // own.
      dup2(fd, 1);
      execve(MC_SANDBOX_PATH, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
      // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
      // from the test process, which exit would run and flush a second time.
      _exit(127);
    }
    ::close(fd);
    // The file's existence is the sign that the sandbox is up. 200 looks 50 ms apart give it about
    // 10 seconds.
    for (int i = 0; i < 200 && !fs::exists(state_ + "/sandbox.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop ends as soon as the file exists, which can be before its content is written, hence
    // one more pause before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object, so the ports are left at 0.
    nlohmann::json info =
        nlohmann::json::parse(testing::ReadWholeFile(state_ + "/sandbox.json"), nullptr, false);
    if (info.is_object()) {
      knox_port_ = info["knoxPort"];
      ambari_port_ = info["ambariPort"];
    }
  }
  // Stops the sandbox; its exit status.
  int Stop() {
    // pid_ is -1 after a first Stop() or a failed fork. This lets a test stop the sandbox itself
    // and the destructor call Stop() again without signalling another process.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    // Blocks until the child has ended, so whatever it removes or keeps on the way out can be
    // checked right after Stop() returns.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A death by signal is reported the way shells do, so it cannot be mistaken for a normal exit
    // with 0: SIGTERM, 15, would give 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The body runs before the members are destroyed, so the child has ended by the time dir_ goes.
  ~SandboxProcess() { Stop(); }

  const std::string& state() const { return state_; }
  int knox_port() const { return knox_port_; }
  int ambari_port() const { return ambari_port_; }
  std::string output() const { return testing::ReadWholeFile(dir_.path() + "/sandbox.out"); }

 private:
  testing::ScopedTempDir dir_;
  std::string state_;
  pid_t pid_ = -1;
  int knox_port_ = 0, ambari_port_ = 0;
};

// The plug-in as a user runs it against the sandbox, with a private
// temporary folder that must be empty again after every command.
class TourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(sandbox_.knox_port(), 0) << sandbox_.output();
    tmp_ = work_.path() + "/tmp";
    fs::create_directories(tmp_);
    // The two lines on standard input answer the command's questions in order: the Ambari port
    // first, then the Knox port. Swapped, they would store each service under the other's port.
    ProcessResult r = run({"endpoint", "https://127.0.0.1"},
                          std::to_string(sandbox_.ambari_port()) + "\n" +
                              std::to_string(sandbox_.knox_port()) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(run({"username", "alice"}).exit_code, 0);
  }

  // SSL_CERT_FILE names the sandbox's own CA, without which the plug-in's TLS check would refuse
  // the server. The folder check is an EXPECT because ASSERT macros can only be used in functions
  // that return void.
  ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
    ProcessResult r = home_.Run(args, input,
                                {{"SSL_CERT_FILE", sandbox_.state() + "/ca.pem"},
                                 {"TMPDIR", tmp_}});
    EXPECT_TRUE(fs::is_empty(tmp_)) << "temporary files left by " << args[0];
    return r;
  }
  // A cluster command with the password before its other arguments.
  ProcessResult cluster(const std::string& command, std::vector<std::string> rest,
                        const std::string& input = "") {
    // The flag goes straight after the command name, ahead of any subcommand: {"get", id} for
    // kernels becomes "kernels --password e2e-s3cret get <id>".
    std::vector<std::string> args{command, "--password", "e2e-s3cret"};
    args.insert(args.end(), rest.begin(), rest.end());
    return run(args, input);
  }

  SandboxProcess sandbox_;
  testing::PluginHome home_;
  testing::ScopedTempDir work_;
  std::string tmp_;
};

// Takes one file through mkdir, put, ls, get, mv and rm. Results are also looked up under the
// sandbox's hdfs folder on disk, so a put and a get that were wrong in the same way would not hide
// each other.
TEST_F(TourTest, FilesGoToHdfsAndBack) {
  std::string local = work_.path() + "/data.csv";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the command reads it.
  std::ofstream(local) << "name,count\nspark,3\n";
  EXPECT_EQ(cluster("file-system", {"mkdir", "/user/alice/e2e"}).exit_code, 0);
  ProcessResult put = cluster("file-system", {"put", local, "/user/alice/e2e/data.csv"});
  EXPECT_EQ(put.exit_code, 0) << put.out;
  EXPECT_EQ(testing::ReadWholeFile(sandbox_.state() + "/hdfs/user/alice/e2e/data.csv"),
            "name,count\nspark,3\n");
  ProcessResult ls = cluster("file-system", {"ls", "/user/alice/e2e"});
  EXPECT_EQ(ls.exit_code, 0);
  EXPECT_THAT(ls.out, HasSubstr("data.csv"));
  std::string copy = work_.path() + "/copy.csv";
  EXPECT_EQ(cluster("file-system", {"get", "/user/alice/e2e/data.csv", copy}).exit_code, 0);
  EXPECT_EQ(testing::ReadWholeFile(copy), "name,count\nspark,3\n");
  EXPECT_EQ(cluster("file-system", {"mv", "/user/alice/e2e/data.csv", "/user/alice/e2e/b.csv"})
                .exit_code,
            0);
  EXPECT_TRUE(fs::exists(sandbox_.state() + "/hdfs/user/alice/e2e/b.csv"));
  // The "y" on standard input is the confirmation for the removal.
  EXPECT_EQ(cluster("file-system", {"rm", "-R", "/user/alice/e2e"}, "y\n").exit_code, 0);
  EXPECT_FALSE(fs::exists(sandbox_.state() + "/hdfs/user/alice/e2e"));
  // Outside the user's folders the sandbox refuses, as HDFS does.
  ProcessResult refused = cluster("file-system", {"mkdir", "/etc/x"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.out, HasSubstr("Permission denied"));
}

// A file just above the size from which get reads several ranges at once
// comes back whole, and did come as ranges (the trace shows them).
TEST_F(TourTest, ALargeFileComesBackAsRangesAtOnce) {
  // 32 MiB and 4097 bytes make 33558529 bytes: four full ranges of 8388608 and a last one of 4097,
  // so the short final range is covered too.
  std::string content((32 << 20) + 4097, '\0');
  // A fixed seed gives the same bytes on every run, and the unsigned arithmetic wraps by
  // definition. The top byte is used because the low bits of such a generator repeat after short
  // cycles, which could hide ranges put back in the wrong place.
  uint32_t x = 3;
  for (char& c : content) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  const std::string local = work_.path() + "/big.bin";
  std::ofstream(local, std::ios::binary) << content;
  ProcessResult put = cluster("file-system", {"put", local, "/user/alice/big.bin"});
  ASSERT_EQ(put.exit_code, 0) << put.out;

  const std::string copy = work_.path() + "/big-copy.bin";
  const std::string trace = work_.path() + "/trace.log";
  // Calls home_.Run directly because run() has no way to add the trace variable. The check for
  // leftover temporary files is therefore repeated below.
  ProcessResult get = home_.Run(
      {"file-system", "--password", "e2e-s3cret", "get", "/user/alice/big.bin", copy}, "",
      {{"SSL_CERT_FILE", sandbox_.state() + "/ca.pem"},
       {"TMPDIR", tmp_},
       {"QUELLON_TRACE", trace}});
  EXPECT_EQ(get.exit_code, 0) << get.out << get.err;
  EXPECT_EQ(get.out, "Current user is 'alice'\nCopying HDFS file '/user/alice/big.bin' "
                     "contents to '" + copy + "'...\nOK\n");
  // Compared inside EXPECT_TRUE so that a mismatch does not print 32 MiB of binary data.
  EXPECT_TRUE(testing::ReadWholeFile(copy) == content);
  EXPECT_TRUE(fs::is_empty(tmp_));
  const std::string log = testing::ReadWholeFile(trace);
  // The first range, the last full one (3 * 8388608 = 25165824) and the remainder (4 * 8388608 =
  // 33554432). Each is searched for on its own, since ranges read at once can be logged in any
  // order.
  for (const char* range : {"length=8388608&offset=0&op=OPEN",
                            "length=8388608&offset=25165824&op=OPEN",
                            "length=4097&offset=33554432&op=OPEN"}) {
    EXPECT_THAT(log, HasSubstr(range));
  }
  EXPECT_EQ(cluster("file-system", {"rm", "/user/alice/big.bin"}, "y\n").exit_code, 0);
}

TEST_F(TourTest, VersionsKernelsAndWrongCredentials) {
  ProcessResult v = cluster("versions", {"--serviceDetails"});
  EXPECT_EQ(v.exit_code, 0) << v.out;
  EXPECT_THAT(v.out, HasSubstr("Spark2"));

  ProcessResult created = cluster("kernels", {"create", "python3"});
  EXPECT_EQ(created.exit_code, 0) << created.out;
  std::smatch m;
  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Must stop the test on failure, because the id taken from the match is used by every kernel
  // command that follows.
  ASSERT_TRUE(std::regex_search(created.out, m, uuid)) << created.out;
  std::string id = m.str();
  EXPECT_THAT(cluster("kernels", {"ls"}).out, HasSubstr(id));
  ProcessResult info = cluster("kernels", {"get", id});
  EXPECT_EQ(info.exit_code, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr("ipython"));
  // delete has to come last: the first two need a living kernel, and the get after the loop
  // expects it to be gone.
  for (const char* action : {"interrupt", "restart", "delete"}) {
    EXPECT_EQ(cluster("kernels", {action, id}).exit_code, 0) << action;
  }
  EXPECT_EQ(cluster("kernels", {"get", id}).exit_code, 1);

  // Uses run() because cluster() would put the right password in.
  ProcessResult wrong = run({"spark-job-status", "--password", "wrong", "0"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_THAT(wrong.out, HasSubstr("Server call failed. Credentials provided are not correct."));
}

TEST_F(TourTest, SubmittedJobsCanBeWatchedCancelledAndTheirLogsRead) {
  std::string app = work_.path() + "/pi.py";
  std::ofstream(app) << "print('pi')\n";
  ProcessResult submit = cluster("spark-submit", {"--upload", "--args", "10", app});
  // The skip returns from the test at once, so nothing below runs when the command reports itself
  // as not available.
  if (submit.out.find("not available") != std::string::npos) {
    GTEST_SKIP() << "spark-submit is not built yet";
  }
  EXPECT_EQ(submit.exit_code, 0) << submit.out << submit.err;
  EXPECT_THAT(submit.out, HasSubstr("Application ID 'application_"));
  // Job 0 is this sandbox's first. It was submitted without --asynchronous and has ended by the
  // time the command returns, so one look is enough, with no polling.
  ProcessResult status = cluster("spark-job-status", {"0"});
  EXPECT_THAT(status.out, HasSubstr("State 'success'"));
  // The total includes finished jobs: job 0 already reads 'success' and is still the one counted.
  ProcessResult list = cluster("spark-job-statuses", {}, "\n\n");
  EXPECT_THAT(list.out, HasSubstr("Total jobs active '1'"));

  std::string out = work_.path() + "/logs";
  EXPECT_EQ(cluster("spark-logs", {"--outputDir", out, "0"}).exit_code, 0);
  EXPECT_THAT(testing::ReadWholeFile(out + "/jobid_0_submission.log"), HasSubstr("stdout: "));
  ProcessResult driver = cluster("spark-logs", {"--driver", "--outputDir", out, "0"});
  EXPECT_EQ(driver.exit_code, 0) << driver.out;
  ProcessResult executors = cluster("spark-logs", {"--executor", "--outputDir", out, "0"});
  EXPECT_EQ(executors.exit_code, 0) << executors.out;
  // Three spark-logs runs write into the same folder, so the files are told apart by name. The
  // submission log matches neither pattern and is not counted.
  size_t driver_files = 0, executor_files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    std::string name = e.path().filename().string();
    if (name.find("_driver_") != std::string::npos) {
      ++driver_files;
      EXPECT_THAT(testing::ReadWholeFile(e.path().string()), HasSubstr("pi.py"));
    }
    if (name.find("_executor_") != std::string::npos) ++executor_files;
  }
  EXPECT_EQ(driver_files, 2u);    // stdout and stderr
  EXPECT_EQ(executor_files, 6u);  // three executors

  // Becomes job 1. The test never creates the script, but an asynchronous submission is accepted
  // without waiting for the outcome, which leaves a job to cancel.
  EXPECT_EQ(cluster("spark-submit", {"--asynchronous", "hdfs:///user/alice/none.py"}).exit_code, 0);
  ProcessResult cancel = cluster("spark-job-cancel", {"1"});
  EXPECT_EQ(cancel.exit_code, 0);
  EXPECT_THAT(cancel.out, HasSubstr("deleted"));
  EXPECT_EQ(cluster("spark-job-status", {"1"}).exit_code, 1);
}

// Follows one job that succeeds and one that fails through spark-job-wait and spark-logs-cat. The
// exit status tells the cases apart: 0 for success, 3 for a failed job, 1 for a server refusal and
// 2 for a bad option.
TEST_F(TourTest, WaitingForAJobEndsWithItsOutcome) {
  std::string ok = work_.path() + "/ok.py";
  std::string bad = work_.path() + "/bad.py";
  std::ofstream(ok) << "print('ok')\n";
  std::ofstream(bad) << "import sys\nsys.exit(1)\n";
  // The order of submission fixes the ids used below: ok.py is job 0 and bad.py is job 1.
  ASSERT_EQ(cluster("spark-submit", {"--upload", "--asynchronous", ok}).exit_code, 0);
  ASSERT_EQ(cluster("spark-submit", {"--upload", "--asynchronous", bad}).exit_code, 0);
  // The sandbox's jobs end within a second; the wait's first look is at
  // once, so waiting for the end here keeps the test from its 10-second
  // period.
  for (const char* id : {"0", "1"}) {
    // Gives up after 100 looks without failing here; a job that is still running is left to the
    // wait commands below.
    for (int i = 0; i < 100; ++i) {
      std::string out = cluster("spark-job-status", {id}).out;
      if (out.find("State 'success'") != std::string::npos ||
          out.find("State 'dead'") != std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  ProcessResult succeeded = cluster("spark-job-wait", {"0"});
  EXPECT_EQ(succeeded.exit_code, 0) << succeeded.out << succeeded.err;
  EXPECT_THAT(succeeded.out, HasSubstr("State 'success'\n"));
  EXPECT_THAT(succeeded.out, HasSubstr("YARN final status 'SUCCEEDED'\n"));
  // The driver's log is shown only for a job that failed.
  EXPECT_THAT(succeeded.out, ::testing::Not(HasSubstr("Spark driver's")));

  // With four lines asked for, the traceback's heading must be the first of them, directly after
  // the title line.
  ProcessResult failed = cluster("spark-job-wait", {"--logLines", "4", "1"});
  EXPECT_EQ(failed.exit_code, 3) << failed.out << failed.err;
  EXPECT_THAT(failed.out, HasSubstr("State 'dead'\n"));
  EXPECT_THAT(failed.out, HasSubstr("YARN final status 'FAILED'\nYARN diagnostics '"));
  EXPECT_THAT(failed.out, HasSubstr("The last 4 lines of the Spark driver's stderr:\n"
                                    "Traceback (most recent call last):\n"));
  EXPECT_THAT(failed.out, HasSubstr("RuntimeError: the application failed\n"));

  // The failed job's driver stderr, its last lines alone on standard output.
  ProcessResult tail = cluster("spark-logs-cat", {"--tail", "2", "1"});
  // The exit status is 0 although the job failed, because it tells whether the log could be read.
  EXPECT_EQ(tail.exit_code, 0) << tail.out << tail.err;
  EXPECT_THAT(tail.out, HasSubstr("RuntimeError: the application failed\n"));
  EXPECT_THAT(tail.out, ::testing::EndsWith("exitCode: 1\n"));
  // Two newlines mean the two requested lines and nothing else: no user line and no heading
  // reaches standard output.
  EXPECT_EQ(std::count(tail.out.begin(), tail.out.end(), '\n'), 2) << tail.out;
  EXPECT_EQ(tail.err, "");
  // One executor's stdout, named by the container the headers show.
  ProcessResult all = cluster("spark-logs-cat", {"--executor", "--log", "stdout", "1"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  std::smatch container;
  const std::regex shown("Container: (container_[0-9_]+) on ");
  // Group 1 is the bare container name that --container takes below: "Container:
  // container_1_0001_01_000002 on " yields "container_1_0001_01_000002".
  ASSERT_TRUE(std::regex_search(all.out, container, shown)) << all.out;
  ProcessResult one =
      cluster("spark-logs-cat", {"--container", container[1].str(), "--log", "stdout", "1"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  // regex_match must cover the whole output, so this also proves that one line of one executor
  // came back, without the header seen in the run before.
  EXPECT_TRUE(std::regex_match(one.out, std::regex("executor [0-9] of [^\n]*bad\\.py[^\n]*\n")))
      << one.out;

  // A batch Livy no longer has, with no application ID learnt before, is
  // not found.
  ASSERT_EQ(cluster("spark-job-cancel", {"0"}).exit_code, 0);
  ProcessResult gone = cluster("spark-job-wait", {"--logLines", "0", "0"});
  EXPECT_EQ(gone.exit_code, 1) << gone.out;
  EXPECT_THAT(gone.out, HasSubstr("Server call failed. Job '0' was not found."));

  // The value is rejected as a usage error, with status 2 rather than 1. The message names the
  // flag with one dash although it was given with two.
  ProcessResult bad_option = cluster("spark-job-wait", {"--timeout", "soon", "1"});
  EXPECT_EQ(bad_option.exit_code, 2);
  EXPECT_EQ(bad_option.err,
            "invalid value \"soon\" for flag -timeout: time: invalid duration \"soon\"\n");
}

// The tour again with MC_OUTPUT=json: each run's standard output is one
// record, checked against its command's schema (schemas/), and the exit
// status is the text mode's.
class JSONTourTest : public TourTest {
 protected:
  // Runs the command in JSON mode; the record, after checking that
  // standard output holds it alone and that it has the schema's shape.
  nlohmann::json record(const std::string& schema, std::vector<std::string> args,
                        int exit_code, const std::string& input = "") {
    // endpoint and username take no password here, and "nope" is not a command. For the rest it is
    // inserted right after the command name. A test that passes its own --password then has the
    // flag twice, and the later one counts: "--password e2e-s3cret --password wrong" is refused
    // with 401.
    if (args[0] != "endpoint" && args[0] != "username" && args[0] != "nope") {
      args.insert(args.begin() + 1, {"--password", "e2e-s3cret"});
    }
    ProcessResult r = home_.Run(args, input,
                                {{"SSL_CERT_FILE", sandbox_.state() + "/ca.pem"},
                                 {"TMPDIR", tmp_},
                                 {"MC_OUTPUT", "json"}});
    EXPECT_TRUE(fs::is_empty(tmp_)) << "temporary files left by " << args[0];
    EXPECT_EQ(r.exit_code, exit_code) << args[0] << ": " << r.out << r.err;
    // Needed beside the next check: for empty output size() - 1 wraps around to npos, which is
    // also what find returns, so the comparison alone would pass.
    EXPECT_FALSE(r.out.empty()) << args[0];
    // The first newline must be the last character, which makes the output exactly one complete
    // line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << args[0] << ": " << r.out;
    std::string doc = work_.path() + "/record.json";
    std::ofstream(doc, std::ios::trunc) << r.out;
    // After -c, sys.argv[1] is the schema and sys.argv[2] the record. A mismatch raises an
    // exception, so Python exits with a non-zero status and its explanation is in valid.err.
    ProcessResult valid = testing::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import json, sys, jsonschema\n"
         "schema = json.load(open(sys.argv[1]))\n"
         "jsonschema.validate(json.load(open(sys.argv[2])), schema)\n",
         std::string(MC_SOURCE_DIR) + "/schemas/" + schema + ".json", doc},
        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(valid.exit_code, 0) << args[0] << " " << schema << ": " << r.out
                                  << valid.err;
    nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
    // Anything but an object becomes an empty one, so a lookup by key in the caller gives null and
    // a failed expectation instead of an exception.
    return parsed.is_object() ? parsed : nlohmann::json::object();
  }
};

// One long session in a single sandbox, so the order matters: files are made before they are read,
// and jobs get their ids in order of submission.
TEST_F(JSONTourTest, EveryCommandAnswersOneRecordOfItsShape) {
  EXPECT_EQ(record("endpoint", {"endpoint"}, 0)["endpoint"], "https://127.0.0.1");
  EXPECT_EQ(record("username", {"username"}, 0)["username"], "alice");
  EXPECT_EQ(record("username", {"username", "bob"}, 0)["username"], "bob");
  // Puts alice back, since the paths used below are in her folder.
  EXPECT_EQ(record("username", {"username", "alice"}, 0)["username"], "alice");
  record("versions", {"versions"}, 0);
  EXPECT_FALSE(record("versions", {"versions", "--serviceDetails"}, 0)["services"].empty());

  std::string local = work_.path() + "/data.csv";
  std::ofstream(local) << "name,count\nspark,3\n";
  record("file-system", {"file-system", "mkdir", "/user/alice/j"}, 0);
  // "name,count" and its newline are 11 bytes, "spark,3" and its newline 8, together 19.
  EXPECT_EQ(record("file-system", {"file-system", "put", local, "/user/alice/j/d.csv"}, 0)["bytes"],
            19);
  nlohmann::json ls = record("file-system", {"file-system", "ls", "/user/alice/j"}, 0);
  EXPECT_EQ(ls["entries"][0]["pathSuffix"], "d.csv");
  EXPECT_EQ(ls["entries"][0]["length"], 19);
  std::string copy = work_.path() + "/copy.csv";
  EXPECT_EQ(record("file-system", {"file-system", "get", "/user/alice/j/d.csv", copy}, 0)["bytes"],
            19);
  record("file-system", {"file-system", "mv", "/user/alice/j/d.csv", "/user/alice/j/e.csv"}, 0);
  EXPECT_EQ(record("file-system", {"file-system", "rm", "-R", "/user/alice/j"}, 0, "y\n")["deleted"],
            true);

  std::string app = work_.path() + "/pi.py";
  std::ofstream(app) << "print('pi')\n";
  nlohmann::json submitted = record("spark-submit", {"spark-submit", "--upload", app}, 0);
  EXPECT_EQ(submitted["id"], 0);
  EXPECT_TRUE(submitted["appId"].is_string());
  EXPECT_EQ(submitted["stagedFiles"].size(), 1u);
  record("spark-job-status", {"spark-job-status", "0"}, 0);
  EXPECT_EQ(record("spark-job-statuses", {"spark-job-statuses"}, 0, "\n\n")["sessions"].size(),
            1u);
  std::string out = work_.path() + "/logs";
  record("spark-logs", {"spark-logs", "--outputDir", out, "0"}, 0);
  nlohmann::json driver =
      record("spark-logs", {"spark-logs", "--driver", "--outputDir", out, "0"}, 0);
  // Stops the test here when the count is wrong, as the next lines index into the list.
  ASSERT_EQ(driver["files"].size(), 2u);
  EXPECT_TRUE(fs::exists(driver["files"][0]["path"].get<std::string>()));
  EXPECT_FALSE(driver["files"][0]["node"].is_null());
  record("spark-job-wait", {"spark-job-wait", "0"}, 0);

  std::string bad = work_.path() + "/bad.py";
  std::ofstream(bad) << "import sys\nsys.exit(1)\n";
  record("spark-submit", {"spark-submit", "--upload", "--asynchronous", bad}, 0);
  // Nothing polls for the job's end first, so this wait may last one of the command's own
  // 10-second periods.
  nlohmann::json failed = record("spark-job-wait", {"spark-job-wait", "--logLines", "4", "1"}, 3);
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["finalStatus"], "FAILED");
  EXPECT_EQ(failed["driverStderrTail"].size(), 4u);
  record("spark-job-cancel", {"spark-job-cancel", "1"}, 0);

  record("kernels", {"kernels", "specs"}, 0);
  nlohmann::json created = record("kernels", {"kernels", "create", "python3"}, 0);
  // Asking get for a string when the value is null would throw; an absent id becomes an empty
  // string instead.
  std::string id = created["created"]["id"].is_string() ? created["created"]["id"].get<std::string>() : "";
  record("kernels", {"kernels", "ls"}, 0);
  record("kernels", {"kernels", "get", id}, 0);
  for (const char* action : {"interrupt", "restart", "delete"}) {
    record("kernels", {"kernels", action, id}, 0);
  }

  // Failures are error records, with the text mode's exit status.
  EXPECT_EQ(record("error", {"spark-job-status", "--password", "wrong", "0"}, 1)["error"]["httpStatus"],
            401);
  // Only jobs 0 and 1 were ever submitted, so 9 is unknown to the server.
  EXPECT_EQ(record("error", {"spark-job-status", "9"}, 1)["error"]["httpStatus"], 404);
  record("error", {"spark-job-wait", "--timeout", "soon", "1"}, 2);
  record("error", {"nope"}, 1);
}

TEST(SandboxProgramTest, StopsCleanlyAndKeepsItsStateFolderTidy) {
  SandboxProcess sandbox;
  ASSERT_GT(sandbox.knox_port(), 0);
  EXPECT_THAT(sandbox.output(), HasSubstr("password:        e2e-s3cret"));
  // 0 means that the program handled SIGTERM and exited by itself; being killed by it would give
  // 143.
  EXPECT_EQ(sandbox.Stop(), 0);
  EXPECT_FALSE(fs::exists(sandbox.state() + "/sandbox.json"));
  EXPECT_FALSE(fs::exists(sandbox.state() + "/scratch"));
  // The HDFS tree outlives the run, unlike the run's own sandbox.json and scratch folder.
  EXPECT_TRUE(fs::exists(sandbox.state() + "/hdfs/user/alice"));
}

}  // namespace
}  // namespace mc
