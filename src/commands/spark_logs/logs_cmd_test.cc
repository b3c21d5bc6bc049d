/*
 * Runs the built spark-logs program as a child process against a fake gateway and checks its
 * console text, exit code and saved files. The fixture answers for Livy, YARN and WebHDFS and
 * serves aggregated-log files from one list that its handlers read at request time, so a test
 * shapes the state, the attempts and the files first and then runs the program. The server also
 * remembers the requests, which lets tests assert what was fetched and in which order. The path
 * builders are tested directly at the end, without a process.
 */
#include "commands/spark_logs/logs_cmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/spark_logs/log_output.h"
#include "frame/http/header.h"
#include "testing/background_process.h"
#include "testing/fake_server.h"
#include "testing/log_fixtures.h"
#include "testing/plugin_home.h"
#include "testing/tfile_writer.h"

namespace mc::commands {
namespace {

namespace fs = std::filesystem;
using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;
using mc::testing::ReadWholeFile;
using mc::testing::ReceivedRequest;
using mc::testing::ScopedTempDir;
using nlohmann::json;

// The paths below spell this ID out again, and kDriver carries its "1700000000000_0007" part, so
// these constants have to change together.
constexpr char kApp[] = "application_1700000000000_0007";
constexpr char kDriver[] = "container_1700000000000_0007_01_000001";
constexpr char kLivy[] = "/gateway/default/livy/v1/batches/42";
constexpr char kYarn[] =
    "/gateway/default/resourcemanager/v1/cluster/apps/"
    "application_1700000000000_0007";
constexpr char kFolder[] =
    "/gateway/default/webhdfs/v1/app-logs/livy/logs/"
    "application_1700000000000_0007";

using mc::testing::Sha256Hex;

// A folder that cannot be read gives an empty set instead of an exception. An empty result
// therefore also holds for a folder that was never made; tests that care about the difference
// check is_directory as well.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Returns JSON text, not an object: SetAttempts joins these texts into the array by hand.
std::string attempt(const std::string& container, const std::string& link) {
  return json{{"id", 1}, {"containerId", container}, {"logsLink", link}}.dump();
}
std::string linkOn(const std::string& node) {
  return "http://" + node + ":8042/node/containerlogs/" + kDriver + "/alice";
}

// An aggregated-log file made in the test: one container record per entry.
std::string writeLogFile(
    const std::string& path,
    const std::vector<std::pair<std::string, std::vector<mc::testing::LogFile>>>&
        containers) {
  auto writer =
      mc::testing::TFileWriter::Create(path, mc::testing::TFileWriter::Options{});
  EXPECT_TRUE(writer);
  mc::testing::AggregatedLogWriter records(**writer);
  records.WriteVersion();
  records.WriteOwner("alice");
  for (const auto& [id, logs] : containers) records.WriteContainer(id, logs);
  // Close() returns an Error, which is true when something failed, so EXPECT_FALSE asserts
  // success. The file must be closed before it is read back, as closing completes it.
  EXPECT_FALSE((*writer)->Close());
  return ReadWholeFile(path);
}

// A gateway in front of Livy, YARN and WebHDFS with one finished
// application, and the plug-in's home, working folder and temporary folder.
class LogsCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the program's stored endpoint at the fake server's port, so that the runs need no
    // endpoint argument.
    home_.SetStore(json{{"endpoint", "https://127.0.0.1"},
                        {"knoxPort", server_.port()}}
                       .dump());
    tmp_ = work_.path() + "/tmp";
    cwd_ = work_.path() + "/cwd";
    fs::create_directories(tmp_);
    fs::create_directories(cwd_);
    // Job 42 leads to kApp: a run given the job ID learns the application from this answer, while
    // a run with --applicationID has no need of it.
    server_.On("GET", kLivy,
               Answer::JSON(200, json{{"id", 42}, {"state", "success"},
                                      {"appId", kApp}}
                                     .dump()));
    SetState("FINISHED");
    SetAttempts({attempt(kDriver, linkOn("worker1.example.com"))});
    // The folder is served with and without a final slash. The second form is what the program
    // asks for when it has no file name to append, as MissingFolderOrUnmatchedNodeFailTheDownload
    // checks.
    server_.On("GET", kFolder, [this](const ReceivedRequest& r) {
      return webhdfs(r, "");
    });
    server_.On("GET", std::string(kFolder) + "/", [this](const ReceivedRequest& r) {
      return webhdfs(r, "");
    });
  }

  // Registering a path again takes the place of its earlier answer, which lets tests change the
  // state between two runs.
  void SetState(const std::string& state) {
    server_.On("GET", std::string(kYarn) + "/state",
               Answer::JSON(200, json{{"state", state}}.dump()));
  }
  // The order given is the order YARN reports; the last attempt is the one that names the driver.
  void SetAttempts(const std::vector<std::string>& attempts) {
    std::string list;
    for (const auto& a : attempts) list += (list.empty() ? "" : ",") + a;
    server_.On("GET", std::string(kYarn) + "/appattempts",
               Answer::JSON(200, R"({"appAttempts":{"appAttempt":[)" + list + "]}}"));
  }
  // Serves an aggregated-log file in the application's log folder.
  void AddFile(const std::string& name, std::string bytes) {
    // The handler captures the name, not the bytes, and webhdfs() looks the file up at each
    // request. Tests can thus change files_ after this call, and once the list is cleared the path
    // answers 404.
    files_.emplace_back(name, std::move(bytes));
    server_.On("GET", std::string(kFolder) + "/" + name,
               [this, name](const ReceivedRequest& r) { return webhdfs(r, name); });
  }
  void AddFixture(const std::string& fixture, const std::string& name) {
    AddFile(name, ReadWholeFile(mc::testing::LogFixturePath(fixture)));
  }

  // Plays WebHDFS for the folder (empty name) and for one file. The op in the query selects the
  // listing or the bytes; any other op gets the status record, which says DIRECTORY or FILE and so
  // tells the program what it is about to read.
  Answer webhdfs(const ReceivedRequest& r, const std::string& name) {
    const std::string& q = r.raw_query;
    if (name.empty()) {
      if (q.find("op=LISTSTATUS") != std::string::npos) {
        json list = json::array();
        // The listing follows the order of the AddFile calls, which is what the tests on download
        // order depend on.
        for (const auto& [n, bytes] : files_) {
          list.push_back({{"pathSuffix", n}, {"type", "FILE"},
                          {"length", bytes.size()}, {"permission", "640"}});
        }
        return Answer::JSON(200, json{{"FileStatuses", {{"FileStatus", list}}}}.dump());
      }
      return Answer::JSON(200, R"({"FileStatus":{"pathSuffix":"","type":"DIRECTORY","length":0}})");
    }
    for (const auto& [n, bytes] : files_) {
      if (n != name) continue;
      if (q.find("op=OPEN") != std::string::npos) {
        // WebHDFS's range: from "offset", at most "length" bytes.
        size_t offset = 0, length = std::string::npos;
        // "length=262144&offset=100&op=OPEN" splits into three parts and sets length 262144 and
        // offset 100. A query without them keeps the defaults, which stand for the whole file.
        std::istringstream params(q);
        for (std::string p; std::getline(params, p, '&');) {
          if (p.rfind("offset=", 0) == 0) offset = std::stoull(p.substr(7));
          if (p.rfind("length=", 0) == 0) length = std::stoull(p.substr(7));
        }
        // substr throws for a start beyond the end, so the offset is capped at the size and such a
        // request gets an empty body. With 10 bytes, offset 4 and length 3 return bytes 4 to 6.
        Answer a = Answer::JSON(200, bytes.substr(std::min(offset, bytes.size()), length));
        a.content_type = "application/octet-stream";
        return a;
      }
      return Answer::JSON(200, json{{"FileStatus", {{"pathSuffix", ""}, {"type", "FILE"},
                                                     {"length", bytes.size()}}}}
                                   .dump());
    }
    return Answer::JSON(404, "{}");
  }

  // Runs the program in the working folder with credentials given.
  ProcessResult Run(std::vector<std::string> args,
                    const std::string& tmpdir = "") {
    // The shell takes the first argument after the script as $0, here the folder to change to, and
    // the others as "$@". Passing them this way needs no quoting, and exec makes the exit status
    // the program's own.
    std::vector<std::string> sh = {"-c", "cd \"$0\" && exec \"$@\"", cwd_,
                                   MC_BINARY_PATH, "spark-logs", "--user",
                                   "alice", "--password", "pw"};
    sh.insert(sh.end(), args.begin(), args.end());
    // Colour is off so that the expected texts hold no escape sequences, and SSL_CERT_FILE makes
    // the program accept the fake server's certificate. HOME and QUELLON_HOME keep it away from
    // the settings of whoever runs the tests.
    std::map<std::string, std::string> env = {
        {"HOME", home_.path()},
        {"QUELLON_HOME", home_.path()},
        {"QUELLON_COLOR", "false"},
        {"PATH", "/usr/bin:/bin"},
        {"TMPDIR", tmpdir.empty() ? tmp_ : tmpdir},
        {"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}};
    // Sanitizer options are copied over by name, so that an instrumented program runs under the
    // same settings as the test itself.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = getenv(name)) env[name] = v;
    }
    // Applied last, so a test can override any of the values above.
    for (const auto& [name, value] : extra_env_) env[name] = value;
    ProcessResult r = mc::testing::RunProcess("/bin/sh", sh, env);
    // No run leaves anything in the temporary folder, whatever its outcome.
    EXPECT_TRUE(namesIn(tmpdir.empty() ? tmp_ : tmpdir).empty())
        << r.out << r.err;
    return r;
  }

  // Starts the program in the working folder and returns at once.
  pid_t Spawn(std::vector<std::string> args) {
    // The exec matters more here than in Run(): the returned pid has to be the program's and not a
    // shell's, or a signal sent to it would miss the program. The caller must wait for the pid.
    std::vector<std::string> all = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                    cwd_, MC_BINARY_PATH, "spark-logs", "--user",
                                    "alice", "--password", "pw"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> env = {
        "HOME=" + home_.path(), "QUELLON_HOME=" + home_.path(),
        "QUELLON_COLOR=false", "PATH=/usr/bin:/bin", "TMPDIR=" + tmp_,
        "SSL_CERT_FILE=" + mc::testing::SharedTestCA().ca_file()};
    pid_t pid = mc::testing::StartProcess(all, env);
    EXPECT_NE(pid, -1);
    return pid;
  }

  // The downloads (OPEN requests) in order, by file name.
  std::vector<std::string> Downloads() const {
    // Holds one entry per OPEN request, not per file: a file read in several ranges is named
    // several times. The server keeps requests across runs, so a test with more than one run
    // compares from the count it noted before.
    std::vector<std::string> names;
    for (const auto& r : server_.Requests()) {
      if (r.raw_query.find("op=OPEN") == std::string::npos) continue;
      names.push_back(r.path.substr(r.path.rfind('/') + 1));
    }
    return names;
  }

  FakeServer server_;
  mc::testing::PluginHome home_;
  ScopedTempDir work_;
  std::string tmp_, cwd_;
  std::vector<std::pair<std::string, std::string>> files_;
  // Set for the runs of a test that needs more in the environment.
  std::map<std::string, std::string> extra_env_;
};

TEST_F(LogsCmdTest, SavesTheSubmissionLogInTheWorkingFolder) {
  server_.On("GET", std::string(kLivy) + "/log",
             Answer::JSON(200, R"({"id":42,"from":0,"total":3,)"
                               R"("log":["stdout: ","line 2","\nstderr: "]})"));
  // Neither --driver nor --executor is given, which selects the submission log.
  ProcessResult r = Run({"42"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string path = cwd_ + "/jobid_42_submission.log";
  EXPECT_EQ(r.out,
            "Retreiving logs for job id '42'... \nOK\n"
            "Creating output file '" + path + "'...\nOK\nWriting...\nOK\n");
  EXPECT_EQ(ReadWholeFile(path), "stdout: \nline 2\n\nstderr: ");
  auto sent = server_.Requests();
  // One request is all it takes: the job's batch record, YARN and WebHDFS are not consulted for
  // the submission log.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Target(), std::string(kLivy) + "/log");
  EXPECT_EQ(sent[0].Header("X-Requested-By"), "livy");
  EXPECT_EQ(sent[0].Header("Authorization"), frame::BasicAuthValue("alice", "pw"));
}

TEST_F(LogsCmdTest, MakesANestedOutputFolderAndReplacesAnExistingFile) {
  std::string log = R"({"log":["first"]})";
  // The handler holds log by reference, so assigning to it below changes what the second run
  // receives.
  server_.On("GET", std::string(kLivy) + "/log",
             [&log](const ReceivedRequest&) { return Answer::JSON(200, log); });
  const std::string dir = work_.path() + "/out/a/b";
  ASSERT_EQ(Run({"--outputDir", dir, "42"}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/jobid_42_submission.log"), "first");
  // The mask can only be read by setting it, so it is set to 0 and put back at once. The expected
  // mode then fits any environment: 0755 under a mask of 022, 0700 under 077.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir).permissions(),
            static_cast<fs::perms>(0755 & ~mask));
  EXPECT_EQ(fs::status(work_.path() + "/out").permissions(),
            static_cast<fs::perms>(0755 & ~mask));

  // An empty log still has to replace the file. Finding "first" afterwards would mean that the old
  // content had survived.
  log = R"({"log":[]})";
  ProcessResult r = Run({"--outputDir", dir, "42"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadWholeFile(dir + "/jobid_42_submission.log"), "");
}

// A Livy answer that is not a success never writes a log or names an
// application; the same texts for the submission log and the batch read.
TEST_F(LogsCmdTest, LivyFailuresAreReported) {
  // Covers the places a server may put its message ("msg", "message", "MESSAGE"), bodies that
  // carry none (an empty object, a bare string, HTML) and a 200 that is not JSON. The escape
  // character in one message must come out as the visible text \x1b.
  struct Case {
    Answer answer;
    std::string text;
  } cases[] = {
      {Answer::JSON(401, ""), "Server call failed. Credentials provided are not correct."},
      {Answer::JSON(404, R"({"msg":"Session '42' not found."})"),
       "Server call failed. Job '42' was not found."},
      {Answer::JSON(500, R"({"message":"boom"})"), "Server call failed. 'boom'"},
      {Answer::JSON(500, R"({"MESSAGE":"loud"})"), "Server call failed. 'loud'"},
      {Answer::JSON(400, R"({"msg":"For input string: \"42\""})"),
       "Server call failed. 'For input string: \"42\"'"},
      {Answer::JSON(500, "{}"), "Server call failed."},
      {Answer::JSON(500, R"({"msg":"x\u001b[2J\ry"})"),
       "Server call failed. 'x\\x1b[2J\\ry'"},
      {Answer::JSON(500, R"("java.lang.IllegalStateException: x")"),
       "Server call failed."},
      {Answer::Text(502, "<html>bad gateway</html>"), "Server call failed."},
      {Answer::JSON(403, ""), "Server call failed."},
      {Answer::JSON(200, "not json"), "Server call failed."},
  };
  for (const Case& c : cases) {
    // Both resources get the same answer because the two runs below read different ones: "42"
    // reads the log, "--driver 42" the batch record.
    server_.On("GET", kLivy, c.answer);
    server_.On("GET", std::string(kLivy) + "/log", c.answer);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"42"}, std::vector<std::string>{"--driver", "42"}}) {
      ProcessResult r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << c.text;
      EXPECT_NE(r.out.find("FAILED\n" + c.text + "\n\n"), std::string::npos)
          << r.out;
      // The application ID is printed once the batch read has succeeded, so its absence shows that
      // the run stopped at the failure.
      EXPECT_EQ(r.out.find("App id:"), std::string::npos) << r.out;
      EXPECT_TRUE(namesIn(cwd_).empty());
    }
  }
  // Counted over all the cases together: a failed batch read must not go on to ask YARN about an
  // application it does not know.
  size_t yarn_calls = 0;
  for (const auto& q : server_.Requests()) {
    if (q.path.find("resourcemanager") != std::string::npos) ++yarn_calls;
  }
  EXPECT_EQ(yarn_calls, 0u);
}

TEST_F(LogsCmdTest, AnUnreachableGatewayIsReported) {
  // Nothing is expected to listen on port 1, so the connection itself fails. The words after the
  // colon depend on the system, hence the check of the beginning only.
  home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":1})");
  ProcessResult r = Run({"42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nServer call failed: "), std::string::npos) << r.out;
}

// Every fixture, driver and executors, against the digests of its logs.
TEST_F(LogsCmdTest, SavesEveryLogOfEveryFixtureByteForByte) {
  for (std::string fixture : mc::testing::kLogFixtures) {
    SCOPED_TRACE(fixture);
    // Empties the list so that each round serves its own fixture alone, under the node name that
    // the attempt's link points to.
    files_.clear();
    AddFixture(fixture, "worker1.example.com_45454");
    const std::string out = work_.path() + "/" + fixture;
    // --applicationID goes before the positional argument and changes the file names: they begin
    // with "appid_" instead of "jobid_", which is the true passed to ContainerLogPath below.
    ProcessResult r = Run({"--driver", "--executor", "--applicationID",
                           "--outputDir", out, kApp});

    std::set<std::string> want;
    bool executors = false;
    for (const auto& record : mc::testing::ReadFixtureManifest(fixture).records) {
      if (record.kind != "container") continue;
      executors = executors || record.key != kDriver;
      for (const auto& log : record.logs) {
        // The expected path comes from the program's own naming function, so this test checks
        // contents and completeness. The naming rules have their own test at the end.
        std::string path = ContainerLogPath(out, true, kApp, record.key,
                                            record.key == kDriver, log.name);
        want.insert(fs::path(path).filename().string());
        EXPECT_EQ(Sha256Hex(ReadWholeFile(path)), log.sha256) << path;
      }
    }
    // Comparing the whole set catches a log saved under an unexpected name as well as one that is
    // missing.
    EXPECT_EQ(namesIn(out), want);
    // A file with the driver alone (big-value) has no executor to save.
    if (executors) {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.out.find("FAILED\nNo Spark executor container was found"),
                std::string::npos)
          << r.out;
    }
  }
  // The log "dir/app.log" must not create a subfolder: its slash becomes "_", and the usual ".log"
  // is added after the name's own.
  EXPECT_NE(namesIn(work_.path() + "/odd-names")
                .count("appid_application_1700000000000_0007_container_"
                       "1700000000000_0007_01_000002_executor_dir_app.log.log"),
            0u);
}

TEST_F(LogsCmdTest, SavesOnlyWhenTheApplicationHasEnded) {
  AddFixture("small-gz", "worker1.example.com_45454");
  // The lower-case "finished" is here because the state is compared exactly; like an unknown or
  // empty state it counts as not ended.
  for (std::string state : {"RUNNING", "ACCEPTED", "", "finished"}) {
    SetState(state);
    ProcessResult r = Run({"--driver", "42"});
    EXPECT_EQ(r.exit_code, 1);
    // The full text is compared, so any download or output step before the refusal would show up
    // here.
    EXPECT_EQ(r.out,
              "Retreiving YARN app id for job id '42'... \nOK\n"
              "App id: " + std::string(kApp) + "\n"
              "Retreiving app state in YARN... \nOK\nState: " + state + "\n"
              "FAILED\nApp execution not completed, can't get logs now.\n\n");
  }
  for (std::string state : {"FINISHED", "FAILED", "KILLED"}) {
    SetState(state);
    EXPECT_EQ(Run({"--driver", "42"}).exit_code, 0) << state;
  }
  // Three runs saved the driver's three logs each, under the same names: later runs replace files
  // and do not add new ones, so 3 remain and not 9.
  EXPECT_EQ(namesIn(cwd_).size(), 3u);
}

TEST_F(LogsCmdTest, YARNFailuresAreReported) {
  AddFixture("small-gz", "worker1.example.com_45454");
  // In the 404 case the Java class name before the message is dropped. The last case answers 200
  // but holds a link whose host contains a space, so it is the link's parsing that fails.
  struct Case {
    const char* resource;
    Answer answer;
    std::string text;
  } cases[] = {
      {"/state",
       Answer::JSON(404, R"({"RemoteException":{"exception":"NotFoundException",)"
                         R"("message":"java.lang.Exception: app not found"}})"),
       "Cannot get state of YARN application because resource was not found:  "
       "app not found"},
      {"/state", Answer::Text(401, "<html>401</html>"),
       "Cannot get state of YARN application: Missing or bad authentication"},
      {"/state", Answer::JSON(403, ""),
       "Cannot get state of YARN application: You are forbidden from making "
       "this request"},
      {"/state", Answer::JSON(500, R"({"message":"x"})"),
       "Cannot get state of YARN application: Error response from server. "
       R"(Status code: 500; message: {"message":"x"})"},
      {"/appattempts", Answer::JSON(500, "{}"),
       "Cannot get the number of attempts for this YARN application: Error "
       "response from server. Status code: 500; message: {}"},
      {"/appattempts", Answer::JSON(200, R"({"appAttempts":{"appAttempt":[)"
                                         R"({"containerId":"c","logsLink":"http://a b:1/"}]}})"),
       "Error parsing spark driver logs link: "},
  };
  for (const Case& c : cases) {
    // Both good answers are restored before one is broken, as an answer set for an earlier case
    // would otherwise still be in place. The broken one has to be registered last.
    SetState("FINISHED");
    SetAttempts({attempt(kDriver, linkOn("worker1.example.com"))});
    server_.On("GET", std::string(kYarn) + c.resource, c.answer);
    ProcessResult r = Run({"--executor", "--applicationID", kApp});
    EXPECT_EQ(r.exit_code, 1);
    // Matches the beginning of the message only, because the text after "logs link: " is the
    // parser's own.
    EXPECT_NE(r.out.find("FAILED\n" + c.text), std::string::npos) << r.out;
    EXPECT_TRUE(namesIn(cwd_).empty());
  }
}

// Two attempts on two nodes, three nodes in the listing: the driver comes
// from the last attempt, executors from every file.
TEST_F(LogsCmdTest, TheLastAttemptNamesTheDriverAndEveryNodeHasExecutors) {
  using mc::testing::LogFile;
  // The attempt number is part of the container ID: "_01_000001" is the first attempt's driver and
  // "_02_000001" the second's. The first lies in worker1's file, which the driver run must leave
  // alone.
  const std::string old_driver = "container_1700000000000_0007_01_000001";
  const std::string driver = "container_1700000000000_0007_02_000001";
  AddFile("worker1.example.com_45454",
          writeLogFile(tmp_ + "/w1", {{old_driver, {LogFile::Text("stderr", "old driver")}},
                                      {"container_1700000000000_0007_01_000002",
                                       {LogFile::Text("stdout", "e2")}}}));
  AddFile("worker2.example.com_45454",
          writeLogFile(tmp_ + "/w2", {{"container_1700000000000_0007_02_000003",
                                       {LogFile::Text("stdout", "e3")}},
                                      {driver, {LogFile::Text("stderr", "new driver"),
                                                LogFile::Generated("stdout", 300000, 7)}}}));
  AddFile("worker3.example.com_45454",
          writeLogFile(tmp_ + "/w3", {{"container_1700000000000_0007_02_000004",
                                       {LogFile::Text("stderr", "e4")}}}));
  // The files were made in the program's temporary folder. Run() expects that folder to be empty
  // afterwards, so they have to go before the first run.
  for (const char* f : {"/w1", "/w2", "/w3"}) fs::remove(tmp_ + f);
  SetAttempts({attempt(old_driver, linkOn("worker1.example.com")),
               attempt(driver, "http://worker2.example.com:8042/node/containerlogs/x/alice")});

  ProcessResult r = Run({"--driver", "42"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Spark driver ContainerID: " + driver + "\n"
                       "Spark driver Node: worker2.example.com\n"),
            std::string::npos);
  // With the node known, only its file is fetched, although three are listed.
  EXPECT_EQ(Downloads(), std::vector<std::string>{"worker2.example.com_45454"});
  const std::string prefix = cwd_ + "/jobid_42_" + driver + "_driver_";
  EXPECT_EQ(ReadWholeFile(prefix + "stderr.log"), "new driver");
  EXPECT_EQ(fs::file_size(prefix + "stdout.log"), 300000u);
  EXPECT_EQ(namesIn(cwd_).size(), 2u);

  ProcessResult e = Run({"--executor", "--outputDir", "ex", "42"});
  ASSERT_EQ(e.exit_code, 0) << e.out << e.err;
  // The first attempt's driver is saved as an executor log. Only the container of the last
  // attempt's driver is left out, and every other one counts as an executor.
  EXPECT_EQ(namesIn(cwd_ + "/ex"),
            (std::set<std::string>{
                "jobid_42_" + old_driver + "_executor_stderr.log",
                "jobid_42_container_1700000000000_0007_01_000002_executor_stdout.log",
                "jobid_42_container_1700000000000_0007_02_000003_executor_stdout.log",
                "jobid_42_container_1700000000000_0007_02_000004_executor_stderr.log"}));
  EXPECT_EQ(ReadWholeFile(cwd_ + "/ex/jobid_42_container_1700000000000_0007_02_000004_executor_stderr.log"),
            "e4");
  // The first entry is the driver run's download, which is skipped here; the executor run then
  // asks for the files in listing order.
  std::vector<std::string> all = Downloads();
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()),
            (std::vector<std::string>{"worker1.example.com_45454",
                                      "worker2.example.com_45454",
                                      "worker3.example.com_45454"}));
}

// Container IDs and log names come from YARN and from the aggregated-log
// file: shown, their control characters are escapes; in file names they
// become "_".
TEST_F(LogsCmdTest, ControlCharactersOfNamesNeverReachTheTerminalOrAFileName) {
  using mc::testing::LogFile;
  // The sequence would clear the screen if it reached a terminal. It is part of the container ID
  // as YARN reports it and as the file records it, so the two still match.
  const std::string driver = std::string(kDriver) + "\x1b[2J";
  AddFile("worker1.example.com_45454",
          writeLogFile(work_.path() + "/w1",
                       {{driver, {LogFile::Text("std\x1b]0;t\x07out\n", "hello")}}}));
  SetAttempts({attempt(driver, linkOn("worker1.example.com"))});

  ProcessResult r = Run({"--driver", "42"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Only the control characters change: "std\x1b]0;t\x07out\n" has three of them and becomes
  // "std_]0;t_out_", while "[", "]" and ";" stay as they are.
  const std::string file = cwd_ + "/jobid_42_" + kDriver + "_[2J_driver_std_]0;t_out_.log";
  for (const std::string& line : {
           "Spark driver ContainerID: " + std::string(kDriver) + "\\x1b[2J\n",
           std::string("Creating log std\\x1b]0;t\\x07out\\x0a whose expected "
                       "size is 5. Please wait...\n"),
           "Creating output file '" + file + "'...\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // Looks through the whole output, so a raw escape in any line, not only in the three above,
  // fails the test.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(namesIn(cwd_), std::set<std::string>{fs::path(file).filename().string()});
  EXPECT_EQ(ReadWholeFile(file), "hello");
}

// Without the driver's node every file is searched, in listing order, up to
// the first that holds the driver container.
TEST_F(LogsCmdTest, AnUnknownDriverNodeSearchesTheFiles) {
  using mc::testing::LogFile;
  AddFile("worker1.example.com_45454",
          writeLogFile(tmp_ + "/w1", {{"container_1700000000000_0007_01_000002",
                                       {LogFile::Text("stdout", "e2")}}}));
  AddFile("worker2.example.com_45454",
          writeLogFile(tmp_ + "/w2", {{kDriver, {LogFile::Text("stderr", "driver")}}}));
  AddFile("worker3.example.com_45454",
          writeLogFile(tmp_ + "/w3", {{kDriver, {LogFile::Text("stderr", "other")}}}));
  for (const char* f : {"/w1", "/w2", "/w3"}) fs::remove(tmp_ + f);

  // Each of these gives no node: an empty link, a host without a port and a path without a host.
  // The printed node is then empty, which makes the program search.
  for (std::string link : {std::string(""), std::string("http://worker2.example.com/x"),
                           std::string("/node/containerlogs/x")}) {
    SetAttempts({attempt(kDriver, link)});
    size_t before = Downloads().size();
    ProcessResult r = Run({"--driver", "42"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Spark driver Node: \n"), std::string::npos);
    std::vector<std::string> all = Downloads();
    // worker3 also holds the driver container, with the text "other". It is not fetched, and the
    // saved text "driver" shows that the file of worker2 was the one taken.
    EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
              (std::vector<std::string>{"worker1.example.com_45454",
                                        "worker2.example.com_45454"}));
    EXPECT_EQ(ReadWholeFile(cwd_ + "/jobid_42_" + kDriver + "_driver_stderr.log"),
              "driver");
    EXPECT_EQ(namesIn(cwd_).size(), 1u);
  }

  // A container that is in none of the files: the search runs to the end of the list, and the
  // failure names the application instead of a single file.
  SetAttempts({attempt("container_1700000000000_0007_01_000009", "")});
  ProcessResult r = Run({"--driver", "--outputDir", "none", "42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nNo logs of the Spark driver container "
                       "'container_1700000000000_0007_01_000009' were found in "
                       "any aggregated-log file of application '" +
                       std::string(kApp) + "'.\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(cwd_ + "/none/x"));
}

TEST_F(LogsCmdTest, ADriverFileWithoutTheDriverIsAFailure) {
  using mc::testing::LogFile;
  AddFile("worker1.example.com_45454",
          writeLogFile(tmp_ + "/w1", {{"container_1700000000000_0007_01_000002",
                                       {LogFile::Text("stdout", "e2")}}}));
  fs::remove(tmp_ + "/w1");
  // The link names worker1, and its file has no record of the driver. With a known node there is
  // no search through other files, so the message names this one.
  ProcessResult r = Run({"--driver", "42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nNo logs of the Spark driver container '" +
                       std::string(kDriver) +
                       "' were found in the aggregated-log file "
                       "'worker1.example.com_45454'.\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(namesIn(cwd_).empty());
}

// A driver container that wrote no log file is in its file all the same:
// there is nothing to save, which is no failure, and the search of an
// unknown node stops at that file.
TEST_F(LogsCmdTest, ADriverContainerWithoutLogsIsPresent) {
  using mc::testing::LogFile;
  const std::string w = work_.path();
  AddFile("worker1.example.com_45454",
          writeLogFile(w + "/w1", {{"container_1700000000000_0007_01_000002",
                                    {LogFile::Text("stdout", "e2")}}}));
  AddFile("worker2.example.com_45454",
          writeLogFile(w + "/w2", {{kDriver, {}},
                                   {"container_1700000000000_0007_01_000003",
                                    {LogFile::Text("stderr", "e3")}}}));
  AddFile("worker3.example.com_45454",
          writeLogFile(w + "/w3", {{kDriver, {LogFile::Text("stderr", "other")}}}));

  // The same outcome is wanted on both paths: a known node leads straight to worker2, and an empty
  // link reaches it after worker1.
  for (std::string link : {linkOn("worker2.example.com"), std::string("")}) {
    SCOPED_TRACE(link);
    SetAttempts({attempt(kDriver, link)});
    size_t before = Downloads().size();
    // The number of downloads so far makes the folder name unique: the first round has seen none
    // and uses "out0", the second has seen one and uses "out1".
    const std::string out = "out" + std::to_string(before);
    ProcessResult r = Run({"--driver", "--outputDir", out, "42"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Creating output file"), std::string::npos) << r.out;
    std::vector<std::string> all = Downloads();
    EXPECT_EQ(all.back(), "worker2.example.com_45454");
    // The search costs two downloads, worker1 and worker2. A third would mean that the driver
    // record without logs had not been recognised and worker3 had been tried.
    EXPECT_EQ(all.size() - before, link.empty() ? 2u : 1u);
    // The output folder is made, as for any save, and stays empty.
    EXPECT_TRUE(fs::is_directory(cwd_ + "/" + out));
    EXPECT_TRUE(namesIn(cwd_ + "/" + out).empty());
  }
}

// An executor run saves the logs of every container but the driver's; when
// the listed files hold no such container there is nothing to save, which
// is a failure. Executors that wrote no log are no failure.
TEST_F(LogsCmdTest, AnExecutorRunNeedsAnExecutorContainer) {
  using mc::testing::LogFile;
  const std::string w = work_.path();
  const std::string failure =
      "FAILED\nNo Spark executor container was found in the aggregated-log "
      "files of application '" + std::string(kApp) + "'.\n\n";
  // The first round lists no file at all; the second lists one with only the driver and one
  // without any container. Both must end in the same failure.
  for (bool listed : {false, true}) {
    files_.clear();
    if (listed) {
      AddFile("worker1.example.com_45454",
              writeLogFile(w + "/w1", {{kDriver, {LogFile::Text("stderr", "d")}}}));
      AddFile("worker2.example.com_45454", writeLogFile(w + "/w2", {}));
    }
    ProcessResult r = Run({"--executor", "--outputDir", "ex", "42"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(failure), std::string::npos) << r.out;
    // The output folder is missing too: a failed run takes away a folder that it made and did not
    // use.
    EXPECT_TRUE(namesIn(cwd_).empty());
  }

  // Added to the two files of the last round. An executor record without logs is enough for
  // success, and this time the empty output folder stays.
  AddFile("worker3.example.com_45454",
          writeLogFile(w + "/w3", {{"container_1700000000000_0007_01_000002", {}}}));
  ProcessResult r = Run({"--executor", "--outputDir", "ex", "42"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::is_directory(cwd_ + "/ex"));
  EXPECT_TRUE(namesIn(cwd_ + "/ex").empty());
}

TEST_F(LogsCmdTest, MissingFolderOrUnmatchedNodeFailTheDownload) {
  // The attempt's link names worker1 but only worker9 is listed, so no file name matches. The
  // program goes on with an empty name, asks for the folder itself and reports that the path is a
  // directory.
  AddFixture("small-gz", "worker9.example.com_45454");
  ProcessResult r = Run({"--driver", "42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Downloading log file ''...\nFAILED\nCannot download "
                       "driver logs from HDFS: Cannot read HDFS file "
                       "'/app-logs/livy/logs/" + std::string(kApp) +
                       "/': path is a directory\n\n"),
            std::string::npos)
      << r.out;

  // Now the listing itself fails. The message speaks of the driver log for both flags because the
  // driver and executor runs begin with the same discovery step.
  server_.On("GET", kFolder,
             Answer::JSON(404, R"({"RemoteException":{"exception":"FileNotFoundException",)"
                               R"("javaClassName":"java.io.FileNotFoundException",)"
                               R"("message":"File /app-logs/x does not exist."}})"));
  for (const char* part : {"--driver", "--executor"}) {
    r = Run({part, "42"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("FAILED\nCannot find driver log from HDFS: Cannot read "
                         "HDFS directory '/app-logs/livy/logs/" +
                         std::string(kApp) + "'"),
              std::string::npos)
        << r.out;
  }
  EXPECT_TRUE(namesIn(cwd_).empty());
}

TEST_F(LogsCmdTest, ExecutorsAreSavedWhenTheDriverPartFails) {
  AddFixture("small-gz", "worker9.example.com_45454");
  // The driver part fails as no listed file matches its node, while the executor part needs only
  // the listing. The logs are saved and the exit code is still 1.
  ProcessResult r = Run({"--driver", "--executor", "42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nCannot download driver logs from HDFS: "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(namesIn(cwd_),
            (std::set<std::string>{
                "jobid_42_container_1700000000000_0007_01_000002_executor_stderr.log",
                "jobid_42_container_1700000000000_0007_01_000002_executor_stdout.log"}));
}

TEST_F(LogsCmdTest, UnwritableOutputIsReported) {
  AddFixture("small-gz", "worker1.example.com_45454");
  const std::string file = cwd_ + "/plain";
  std::ofstream(file) << "x";
  // A folder below a plain file cannot be made, so the run fails when it creates the output
  // folder.
  ProcessResult r = Run({"--driver", "--outputDir", file + "/sub", "42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nAn error occured trying to create output folder " +
                       file + "/sub. mkdir " + file + ": not a directory\n\n"),
            std::string::npos)
      << r.out;

  // Here the output folder is itself a plain file. The run gets as far as putting the first log in
  // place and fails there. The source name of the rename varies from run to run, so only the two
  // ends of the message are compared.
  r = Run({"--driver", "--outputDir", file, "42"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string target =
      file + "/jobid_42_" + kDriver + "_driver_prelaunch.out.log";
  EXPECT_NE(r.out.find("FAILED\nCannot rename file to " + target + ":  rename "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(target + ": not a directory\n\n"), std::string::npos);

  server_.On("GET", std::string(kLivy) + "/log", Answer::JSON(200, R"({"log":["a"]})"));
  // The submission log goes to the same bad folder but fails when its file is opened, so it has
  // another message.
  r = Run({"--outputDir", file, "42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nCannot create file: open " + file +
                       "/jobid_42_submission.log: not a directory\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(namesIn(cwd_), std::set<std::string>{"plain"});
}

TEST_F(LogsCmdTest, AWriteThatFailsIsReported) {
  server_.On("GET", std::string(kLivy) + "/log", Answer::JSON(200, R"({"log":["a"]})"));
  ASSERT_EQ(Run({"--outputDir", work_.path() + "/first", "42"}).exit_code, 0);
  // A file size limit of 0 makes any write to a file fail. The system also sends SIGXFSZ, which
  // would kill the program; the empty trap ignores the signal, and an ignored signal stays ignored
  // across exec, so the program sees the "file too large" error instead.
  std::vector<std::string> sh = {
      "-c", "cd \"$0\" && ulimit -f 0 && trap '' XFSZ && exec \"$@\"", cwd_,
      MC_BINARY_PATH, "spark-logs", "--user", "alice", "--password", "pw", "42"};
  std::map<std::string, std::string> env = {
      {"HOME", home_.path()}, {"QUELLON_HOME", home_.path()},
      {"QUELLON_COLOR", "false"}, {"PATH", "/usr/bin:/bin"},
      {"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}};
  // The process is started directly because Run() has its own fixed shell line, with no place for
  // the limit.
  ProcessResult r = mc::testing::RunProcess("/bin/sh", sh, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Writing...\nFAILED\nCannot write to file: write " + cwd_ +
                       "/jobid_42_submission.log: file too large\n\n"),
            std::string::npos)
      << r.out << r.err;
}

// Extracted logs in a temporary folder on another file system are copied
// into place.
TEST_F(LogsCmdTest, LogsMoveAcrossFileSystems) {
  struct stat shm, work;
  // A rename works only within one file system, so the test needs two different device numbers and
  // write access to the second place; otherwise it is skipped.
  if (stat("/dev/shm", &shm) != 0 || stat(work_.path().c_str(), &work) != 0 ||
      shm.st_dev == work.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to put TMPDIR on";
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/dev/shm/spark-logs-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string other = tmpl;
  AddFixture("small-gz", "worker1.example.com_45454");
  // A file with the target's name is already there, so the run must replace it as well as deliver
  // the new bytes.
  std::ofstream(cwd_ + "/jobid_42_" + kDriver + "_driver_stderr.log") << "old";
  ProcessResult r = Run({"--driver", "42"}, other);
  // Removed before the first assertion, since a failing ASSERT leaves the test and the folder
  // would stay behind in /dev/shm.
  fs::remove_all(other);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto manifest = mc::testing::ReadFixtureManifest("small-gz");
  // The index picks the driver's record in this fixture; its log names are compared under the
  // driver's file names.
  for (const auto& log : manifest.records[3].logs) {
    std::string path = cwd_ + "/jobid_42_" + kDriver + "_driver_" + log.name + ".log";
    EXPECT_EQ(Sha256Hex(ReadWholeFile(path)), log.sha256) << path;
  }
  EXPECT_EQ(namesIn(cwd_).size(), 3u);
}

// Logs of one container whose names map to one file name all arrive: the
// later ones, in record order, get "_2", "_3", ... A file of an earlier run
// is replaced.
TEST_F(LogsCmdTest, LogsThatMapToOneFileNameAreAllKept) {
  using mc::testing::LogFile;
  const std::string c2 = "container_1700000000000_0007_01_000002";
  // "a/b", "a_b" and "a\0b" all map to "a_b", so they become a_b, a_b_2 and a_b_3. "x_2" takes
  // that name for itself first; the second "x" finds both "x" and "x_2" taken and becomes x_3. The
  // NUL needs the explicit length of 3.
  AddFile("worker1.example.com_45454",
          writeLogFile(tmp_ + "/w1",
                       {{kDriver, {LogFile::Text("stdout", "driver")}},
                        {c2,
                         {LogFile::Text("a/b", "first"), LogFile::Text("a_b", "second"),
                          LogFile::Text(std::string("a\0b", 3), "third"),
                          LogFile::Text("x_2", "x2"), LogFile::Text("x", "x1"),
                          LogFile::Text("x", "x-again")}}}));
  fs::remove(tmp_ + "/w1");
  const std::string prefix = cwd_ + "/jobid_42_" + c2 + "_executor_";
  // Only names used in the current run count as taken. If files on disk counted as well, "first"
  // would be saved under a number and the old text would remain.
  std::ofstream(prefix + "a_b.log") << "from an earlier run";
  std::ofstream(prefix + "a_b_2.log") << "from an earlier run";

  ProcessResult r = Run({"--executor", "42"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const struct {
    std::string name, content;
  } want[] = {{"a_b.log", "first"}, {"a_b_2.log", "second"}, {"a_b_3.log", "third"},
              {"x_2.log", "x2"},    {"x.log", "x1"},         {"x_3.log", "x-again"}};
  std::set<std::string> names;
  for (const auto& w : want) {
    EXPECT_EQ(ReadWholeFile(prefix + w.name), w.content) << w.name;
    names.insert("jobid_42_" + c2 + "_executor_" + w.name);
  }
  // No further file may exist, neither an extra number nor a leftover from the saving.
  EXPECT_EQ(namesIn(cwd_), names);
  // In record order.
  EXPECT_LT(r.out.find(prefix + "a_b.log"), r.out.find(prefix + "a_b_2.log"));
  EXPECT_LT(r.out.find(prefix + "a_b_2.log"), r.out.find(prefix + "a_b_3.log"));
}

// Saved logs get the mode of a new file, whichever way they arrive.
TEST_F(LogsCmdTest, SavedFilesGetTheModeOfANewFile) {
  AddFixture("small-gz", "worker1.example.com_45454");
  server_.On("GET", std::string(kLivy) + "/log", Answer::JSON(200, R"({"log":["a"]})"));
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    // The child inherits the mask of the test process. It is put back before the assertions below,
    // so a failure cannot leave later tests with a changed mask.
    const mode_t saved = ::umask(mask);
    ProcessResult d = Run({"--driver", "--outputDir", "m", "42"});
    ProcessResult s = Run({"--outputDir", "m", "42"});
    ::umask(saved);
    ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    ASSERT_EQ(s.exit_code, 0) << s.out << s.err;
    for (const auto& name : namesIn(cwd_ + "/m")) {
      struct stat st;
      ASSERT_EQ(::stat((cwd_ + "/m/" + name).c_str(), &st), 0);
      // A new file gets 0666 less the mask: 0644 for 022, 0640 for 027 and 0600 for 077. A private
      // temporary file moved into place with its 0600 unchanged would fail under the first two.
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name << " " << std::oct << mask;
    }
  }
}

// A symbolic link planted where the submission log goes is replaced; its
// target is never written.
TEST_F(LogsCmdTest, TheSubmissionLogNeverFollowsALink) {
  server_.On("GET", std::string(kLivy) + "/log", Answer::JSON(200, R"({"log":["new"]})"));
  const std::string victim = work_.path() + "/victim";
  std::ofstream(victim) << "precious";
  const std::string log = cwd_ + "/jobid_42_submission.log";
  // Opening the log's path for writing in the usual way would follow this link and overwrite the
  // victim. The new file has to take the place of the link itself.
  fs::create_symlink(victim, log);
  ProcessResult r = Run({"42"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::is_symlink(log));
  EXPECT_EQ(ReadWholeFile(log), "new");
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  // The working folder must hold the log alone, without a temporary file beside it.
  EXPECT_EQ(namesIn(cwd_), std::set<std::string>{"jobid_42_submission.log"});
}

// An interrupt while a download is under way, with logs of an earlier file
// already extracted, leaves nothing in the temporary or the output folder.
TEST_F(LogsCmdTest, AnInterruptedRunLeavesNothingBehind) {
  using mc::testing::LogFile;
  AddFile("worker1.example.com_45454",
          writeLogFile(tmp_ + "/w1", {{kDriver, {LogFile::Text("stdout", "d")}},
                                      {"container_1700000000000_0007_01_000002",
                                       {LogFile::Text("stdout", "e2")}}}));
  AddFile("worker2.example.com_45454",
          writeLogFile(tmp_ + "/w2", {{"container_1700000000000_0007_01_000003",
                                       {LogFile::Text("stdout", "e3")}}}));
  fs::remove(tmp_ + "/w1");
  fs::remove(tmp_ + "/w2");
  // The second download waits, so the run is certainly inside it.
  const std::string second = files_[1].second;
  server_.On("GET", std::string(kFolder) + "/worker2.example.com_45454",
             [this, second](const ReceivedRequest& r) {
               Answer a = webhdfs(r, "worker2.example.com_45454");
               // Only the bytes are held back; the other requests for this file are answered at
               // once. Three seconds leave time to see the first file's log and send the signal
               // before the answer arrives.
               if (r.raw_query.find("op=OPEN") != std::string::npos) {
                 a.delay = std::chrono::milliseconds(3000);
               }
               return a;
             });
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // The request count grows over the three rounds, so each one waits for two downloads more than
    // it started with.
    const size_t before = Downloads().size();
    pid_t pid = Spawn({"--executor", "42"});
    // One deadline covers both waits below, so a program that hangs ends the test instead of
    // blocking it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Downloads().size() < before + 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Downloads().size(), before + 2);
    // The first file's executor log, written beside the file it becomes,
    // is there now, and the second file is on its way; the first file may
    // still be parsing while the second downloads, so its log is waited for.
    const std::string first_log =
        ".jobid_42_container_1700000000000_0007_01_000002_executor_stdout.log.tmp-";
    // The temporary name ends in a part that changes from run to run, hence the comparison of the
    // beginning only.
    auto logs_beside = [&] {
      std::set<std::string> names = namesIn(cwd_);
      return std::count_if(names.begin(), names.end(), [&](const std::string& n) {
        return n.rfind(first_log, 0) == 0;
      });
    };
    while (logs_beside() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one file is there before the signal: the executor's unfinished log. The driver's log
    // in the same node file is not written in an executor run.
    EXPECT_EQ(namesIn(cwd_).size(), 1u) << ::testing::PrintToString(namesIn(cwd_));
    EXPECT_EQ(logs_beside(), 1) << ::testing::PrintToString(namesIn(cwd_));
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program has to die of the signal itself after cleaning up, not exit with a code, so that
    // a calling shell can tell that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(namesIn(tmp_), std::set<std::string>{}) << sig;
    EXPECT_EQ(namesIn(cwd_), std::set<std::string>{}) << sig;
  }
}

// Several node files are fetched and parsed at once. The console, the exit
// status and the saved files are those of a run that takes one file after
// the other (as a traced run does), byte for byte: when all goes well, when
// a file in the middle is no aggregated-log file, and when a download is
// cut short; later files are done first, as the first ones answer late.
TEST_F(LogsCmdTest, FilesFetchedAtOnceGiveTheOutputOfOneAtATime) {
  using mc::testing::LogFile;
  constexpr int kNodes = 6;
  for (int f = 0; f < kNodes; ++f) {
    std::vector<std::pair<std::string, std::vector<LogFile>>> containers;
    // The driver lies in the first file alone; the others hold only executors.
    if (f == 0) containers.push_back({kDriver, {LogFile::Text("stderr", "driver")}});
    for (int c = 0; c < 2; ++c) {
      char id[64];
      // Node f gets the numbers 2 + 2f and 3 + 2f: node 0 has 2 and 3, node 5 has 12 and 13.
      // Number 1 is the driver's, so no ID occurs twice.
      std::snprintf(id, sizeof id, "container_1700000000000_0007_01_%06d", 2 + 2 * f + c);
      // The generated logs shrink from 300000 bytes on node 0 to 50000 on node 5, which gives the
      // later files less to do and lets them finish first.
      containers.push_back(
          {id, {LogFile::Generated("stderr", (kNodes - f) * 50000 + c, 2 * f + c),
                LogFile::Text("stdout", "node " + std::to_string(f))}});
    }
    AddFile("worker" + std::to_string(f) + ".example.com_45454",
            writeLogFile(work_.path() + "/w", containers));
  }
  fs::remove(work_.path() + "/w");
  const std::vector<std::pair<std::string, std::string>> good = files_;

  struct Case {
    const char* what;
    int broken;  // the file that fails, or -1
    std::function<void(Answer&)> breaks;
    int exit_code;
  } cases[] = {
      {"all well", -1, nullptr, 0},
      {"no aggregated-log file", 2,
       [](Answer& a) { a.body = "not an aggregated-log file, but long enough"; }, 1},
      {"download cut short", 3, [](Answer& a) { a.drop_after = 1000; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int f = 0; f < kNodes; ++f) {
      const std::string name = good[f].first;
      // Registered anew for every case, since the handler depends on which file the case breaks.
      server_.On("GET", std::string(kFolder) + "/" + name,
                 [this, f, name, &c](const ReceivedRequest& r) {
                   Answer a = webhdfs(r, name);
                   if (r.raw_query.find("op=OPEN") == std::string::npos) return a;
                   a.delay = std::chrono::milliseconds(f < 2 ? 200 : 0);
                   // With broken at -1 no file matches, so the empty function of the first case is
                   // never called.
                   if (f == c.broken) c.breaks(a);
                   return a;
                 });
    }
    struct Outcome {
      ProcessResult run;
      std::map<std::string, std::string> saved;
    };
    // Tracing is what forces one file at a time: executorLogs then allows a single file in flight.
    // The output folder is read and removed after each run, so that both start alike and print the
    // same paths.
    auto runOnce = [&](bool one_at_a_time) {
      if (one_at_a_time) extra_env_["QUELLON_TRACE"] = work_.path() + "/trace";
      Outcome o{Run({"--executor", "--outputDir", "out", "42"}), {}};
      extra_env_.clear();
      for (const auto& name : namesIn(cwd_ + "/out")) {
        o.saved[name] = ReadWholeFile(cwd_ + "/out/" + name);
      }
      fs::remove_all(cwd_ + "/out");
      return o;
    };
    Outcome at_once = runOnce(false), one_by_one = runOnce(true);
    EXPECT_EQ(at_once.run.exit_code, c.exit_code) << at_once.run.out;
    EXPECT_EQ(at_once.run.exit_code, one_by_one.run.exit_code);
    EXPECT_EQ(at_once.run.out, one_by_one.run.out);
    EXPECT_EQ(at_once.saved, one_by_one.saved);
    // Two containers with two logs each give 4 files per node, 24 in all. After a failure there
    // are none, even from the files before the broken one, because saving begins only when all
    // files are parsed.
    EXPECT_EQ(at_once.saved.size(), c.exit_code == 0 ? 4u * kNodes : 0u);
    // Files were fetched in listing order, and a failure ends the fetching
    // at its file as far as the console shows.
    const size_t shown = c.broken < 0 ? kNodes : static_cast<size_t>(c.broken) + 1;
    // With file 2 broken, files 0 to 2 are announced and 3 to 5 are not, even though some of those
    // may already have been fetched in the background.
    for (size_t f = 0; f < kNodes; ++f) {
      EXPECT_EQ(at_once.run.out.find("Downloading log file '" + good[f].first + "'") !=
                    std::string::npos,
                f < shown)
          << f;
    }
    // The trace file exists only if the second run was really traced, so this also proves that the
    // comparison was between two different ways of running.
    EXPECT_TRUE(fs::remove(work_.path() + "/trace"));
  }
}

// The data blocks of one node file are inflated at once, each read through
// a stream of its own. The console, the exit status and the saved files are
// those of a run that takes one block after the other (as a traced run
// does), byte for byte: when all goes well (logs whose names clash across
// blocks included), when a block in the middle is corrupt, and when the
// transfer breaks in a block in the middle (but for the count of bytes the
// broken transfer still owed, which is its request's).
TEST_F(LogsCmdTest, BlocksInflatedAtOnceGiveTheOutputOfOneBlockAfterTheOther) {
  using mc::testing::LogFile;
  const std::string name = "worker1.example.com_45454";
  const std::string path = work_.path() + "/w";
  mc::testing::TFileWriter::Options options;
  options.min_block_size = 16 * 1024;  // a block per container record
  std::vector<mc::testing::TFileWriter::Block> blocks;
  {
    auto writer = mc::testing::TFileWriter::Create(path, options);
    ASSERT_TRUE(writer);
    mc::testing::AggregatedLogWriter records(**writer);
    records.WriteVersion();
    records.WriteOwner("alice");
    records.WriteContainer(kDriver, {LogFile::Text("stderr", "driver")});
    for (int c = 0; c < 10; ++c) {
      char id[64];
      // Ten records share four container IDs, 2 to 5. Container 2 comes in rounds 0, 4 and 8, so
      // its logs of one name have to be numbered across blocks.
      std::snprintf(id, sizeof id, "container_1700000000000_0007_01_%06d", 2 + c % 4);
      // Containers come back in later blocks, and "dir/app" and "dir_app"
      // name one file: the later logs are saved under "_2", "_3", ...
      records.WriteContainer(
          id, {LogFile::Generated("stderr", 400000 + 1000 * c, c),
               LogFile::Text(c % 2 ? "dir/app" : "dir_app", "block " + std::to_string(c))});
    }
    ASSERT_FALSE((*writer)->Close());
    // The list is taken after Close(), when the last block has been written too.
    blocks = (*writer)->blocks();
  }
  AddFile(name, ReadWholeFile(path));
  fs::remove(path);
  const std::string good = files_[0].second;
  // Eleven container records make ten blocks: the driver's is too small to fill one and shares the
  // first with round 0. Block k therefore holds round k.
  ASSERT_EQ(blocks.size(), 10u);
  // The broken block lies before the file's tail, which is fetched first.
  const auto& middle = blocks[3];
  // If the damage lay within the last 256 KiB, the request for the tail would meet it first and
  // the test would not reach the parallel blocks.
  ASSERT_LT(middle.offset + middle.size, static_cast<int64_t>(good.size()) - 256 * 1024);
  const size_t inside = static_cast<size_t>(middle.offset + middle.size / 2);
  std::string corrupt = good;
  // The bytes are inverted in place, so the size and all block offsets stay valid and only the
  // content of block 3 is wrong.
  for (size_t i = inside; i < inside + 64; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);

  struct Case {
    const char* what;
    const std::string* bytes;
    bool cut;  // every stream over the broken block's middle ends there
    int exit_code;
    const char* failure;
  } cases[] = {
      {"all well", &good, false, 0, nullptr},
      {"corrupt block", &corrupt, false, 1, "FAILED\nUnable to read"},
      {"transfer breaks", &good, true, 1,
       "FAILED\nCannot download executor logs from HDFS: Unable to copy file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_[0].second = *c.bytes;
    size_t opens = 0;
    std::mutex mu;
    server_.On("GET", std::string(kFolder) + "/" + name, [&](const ReceivedRequest& r) {
      Answer a = webhdfs(r, name);
      if (r.raw_query.find("op=OPEN") == std::string::npos) return a;
      // Requests of parallel streams can be handled at the same time, so the counter needs the
      // lock.
      std::lock_guard<std::mutex> lock(mu);
      ++opens;
      const size_t at = r.raw_query.find("offset=");
      const size_t offset = std::stoull(r.raw_query.substr(at + 7));
      // The cut is tied to a byte of the file and not to a request: a stream from offset 1000 with
      // the break at 5000 gets 4000 bytes. Streams that do not cover that byte are served in full,
      // so both ways of running break at the same place.
      if (c.cut && offset <= inside && inside < offset + a.body.size()) {
        a.drop_after = inside - offset;
      }
      return a;
    });
    struct Outcome {
      ProcessResult run;
      std::map<std::string, std::string> saved;
      size_t opens;
    };
    auto runOnce = [&](bool one_at_a_time) {
      // Set back before each run, as the handler adds to the same counter in both.
      opens = 0;
      if (one_at_a_time) extra_env_["QUELLON_TRACE"] = work_.path() + "/trace";
      Outcome o{Run({"--executor", "--outputDir", "out", "42"}), {}, 0};
      extra_env_.clear();
      o.opens = opens;
      for (const auto& n : namesIn(cwd_ + "/out")) {
        o.saved[n] = ReadWholeFile(cwd_ + "/out/" + n);
      }
      fs::remove_all(cwd_ + "/out");
      fs::remove(work_.path() + "/trace");
      return o;
    };
    Outcome at_once = runOnce(false), one_by_one = runOnce(true);
    if (c.cut) {
      // The transfer's own words count what its request had still to
      // come, and a run of blocks asks for less than the rest of the file.
      const std::regex left("transfer closed with [0-9]+ bytes remaining");
      // The count is first required to be there and then replaced by N, so that the rest of the
      // two outputs can be compared byte for byte.
      for (Outcome* o : {&at_once, &one_by_one}) {
        EXPECT_TRUE(std::regex_search(o->run.out, left)) << o->run.out;
        o->run.out = std::regex_replace(o->run.out, left,
                                        "transfer closed with N bytes remaining");
      }
    }
    EXPECT_EQ(at_once.run.exit_code, c.exit_code) << at_once.run.out;
    EXPECT_EQ(at_once.run.exit_code, one_by_one.run.exit_code);
    EXPECT_EQ(at_once.run.out, one_by_one.run.out);
    EXPECT_EQ(at_once.run.err, one_by_one.run.err);
    EXPECT_EQ(at_once.saved, one_by_one.saved);
    // The blocks came through streams of their own: more than the tail's
    // request and the one stream of a parse of one block after the other.
    EXPECT_EQ(one_by_one.opens, 2u);
    EXPECT_GT(at_once.opens, 2u);
    if (c.exit_code == 0) {
      // Ten records with two logs each make 20 files, none lost to a name clash.
      EXPECT_EQ(at_once.saved.size(), 20u);
      // Container 2 has a "dir_app" log in rounds 0, 4 and 8, saved as dir_app, dir_app_2 and
      // dir_app_3.
      EXPECT_EQ(at_once.saved.count("jobid_42_container_1700000000000_0007_01_000002_executor_dir_app_3.log"), 1u);
    } else {
      // The blocks before the broken one were good, but a failed file saves nothing.
      EXPECT_TRUE(at_once.saved.empty());
      EXPECT_NE(at_once.run.out.find(c.failure), std::string::npos) << at_once.run.out;
      // The driver's log and the blocks up to the broken one began their
      // logs, no later block did.
      size_t begun = 0;
      for (size_t at = 0; (at = at_once.run.out.find("Creating log stderr", at)) !=
                          std::string::npos;
           ++at) {
        ++begun;
      }
      // The driver and rounds 0 to 3 make five. A higher count would mean that a block after the
      // broken one had reached the console.
      EXPECT_EQ(begun, 5u) << at_once.run.out;
    }
  }
}

// A large node file is read where it lies: its tail (the format's index)
// first, then its data blocks as they arrive, in one stream, never the
// whole file twice. A server that ignores ranges gets the file downloaded
// whole, with the same result; a stream cut short is a failed download.
TEST_F(LogsCmdTest, ALargeFileIsReadWhereItLies) {
  using mc::testing::LogFile;
  const std::string name = "worker1.example.com_45454";
  const std::string c2 = "container_1700000000000_0007_01_000002";
  AddFile(name, writeLogFile(work_.path() + "/w",
                             {{kDriver, {LogFile::Text("stderr", "driver")}},
                              {c2, {LogFile::Generated("stderr", 3000000, 1),
                                    LogFile::Generated("stdout", 1500000, 2)}}}));
  fs::remove(work_.path() + "/w");
  const std::string bytes = files_[0].second;
  // A smaller file would fit into the tail request, and there would be no second stream to
  // examine.
  ASSERT_GT(bytes.size(), 2u * 256 * 1024) << "the file must be larger than its tail";

  enum class Server { kRanges, kWholeFile, kCutStream };
  struct Seen {
    ProcessResult run;
    std::vector<std::string> opens;  // the queries of the OPEN requests
    size_t served = 0;
  };
  auto runWith = [&](Server server) {
    Seen seen;
    std::mutex mu;
    server_.On("GET", std::string(kFolder) + "/" + name, [&](const ReceivedRequest& r) {
      Answer a = webhdfs(r, name);
      if (r.raw_query.find("op=OPEN") == std::string::npos) return a;
      // Such a server answers 200 with the whole body whatever range was asked for, so the program
      // has to notice that it did not get the range.
      if (server == Server::kWholeFile) a.body = bytes;
      // Only the stream of data blocks starts at offset 0, so the tail still arrives and the
      // failure falls into the middle of the blocks.
      if (server == Server::kCutStream && r.raw_query.find("offset=0&") != std::string::npos) {
        a.drop_after = 100000;
      }
      std::lock_guard<std::mutex> lock(mu);
      seen.opens.push_back(r.raw_query);
      // Counts the bytes really sent: the cut length if the answer was cut, otherwise the full
      // body.
      seen.served += a.drop_after ? *a.drop_after : a.body.size();
      return a;
    });
    seen.run = Run({"--executor", "--outputDir", "out", "42"});
    return seen;
  };

  Seen ranges = runWith(Server::kRanges);
  ASSERT_EQ(ranges.run.exit_code, 0) << ranges.run.out << ranges.run.err;
  const std::string prefix = cwd_ + "/out/jobid_42_" + c2 + "_executor_";
  const std::string err = ReadWholeFile(prefix + "stderr.log");
  const std::string out = ReadWholeFile(prefix + "stdout.log");
  EXPECT_EQ(err.size(), 3000000u);
  EXPECT_EQ(out.size(), 1500000u);
  const size_t tail_start = bytes.size() - 256 * 1024;
  // The tail is the last 262144 bytes, and the second request ends exactly where the tail begins.
  // Together they cover the file once, which the count of served bytes confirms.
  EXPECT_EQ(ranges.opens,
            (std::vector<std::string>{
                "length=262144&offset=" + std::to_string(tail_start) + "&op=OPEN",
                "length=" + std::to_string(tail_start) + "&offset=0&op=OPEN"}));
  EXPECT_EQ(ranges.served, bytes.size());
  fs::remove_all(cwd_ + "/out");

  Seen whole = runWith(Server::kWholeFile);
  ASSERT_EQ(whole.run.exit_code, 0) << whole.run.out << whole.run.err;
  // The change to a full download must not show on the console.
  EXPECT_EQ(whole.run.out, ranges.run.out);
  EXPECT_EQ(ReadWholeFile(prefix + "stderr.log"), err);
  EXPECT_EQ(ReadWholeFile(prefix + "stdout.log"), out);
  // The last request has no offset and no length: after the ranged attempt the file is asked for
  // plainly, as a whole.
  EXPECT_EQ(whole.opens.back(), "op=OPEN");
  fs::remove_all(cwd_ + "/out");

  Seen cut = runWith(Server::kCutStream);
  EXPECT_EQ(cut.run.exit_code, 1);
  EXPECT_NE(cut.run.out.find("FAILED\nCannot download executor logs from HDFS: "
                             "Unable to copy file: "),
            std::string::npos)
      << cut.run.out;
  // A part of this log had arrived before the cut, yet neither the finished name nor a temporary
  // file may be left in the folder.
  EXPECT_FALSE(fs::exists(cwd_ + "/out/jobid_42_" + c2 + "_executor_stderr.log"));
  EXPECT_TRUE(namesIn(cwd_ + "/out").empty()) << ::testing::PrintToString(namesIn(cwd_ + "/out"));
}

TEST_F(LogsCmdTest, ArgumentsAreCheckedBeforeAnyRequest) {
  // Taken from the command's own declaration, so a change of the usage text needs no change here.
  const std::string usage = DeclaredCommand(SparkLogsCommand()).fullUsage();
  // One argument too many is treated like none at all: both give the same message.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, std::vector<std::string>{"1", "2"}}) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "FAILED\nExpected arguments missing.\nPlease provide the JOB-ID "
              "argument.\n\n" + usage + "\n");
  }
  // The exact text shows that the refusal comes before the usual "Retreiving logs" line.
  ProcessResult r = Run({"--applicationID", kApp});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "FAILED\n--applicationID flag is set, which makes either driver or "
            "executor flags mandatory. Please specify --driver and/or "
            "--executor flags to proceed.\n\n");
  // Holds for all the runs of this test together: wrong arguments are found without contacting the
  // gateway.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST(LogOutputTest, NamesKeepEveryFileInTheFolder) {
  EXPECT_EQ(SubmissionLogPath("/o", "7"), "/o/jobid_7_submission.log");
  // The flags are "by application ID" and "is the driver". Slashes in the container ID and in the
  // log name become "_", so neither can lead into another folder.
  EXPECT_EQ(ContainerLogPath("/o", false, "7", "c/1", true, "dir/app.log"),
            "/o/jobid_7_c_1_driver_dir_app.log.log");
  EXPECT_EQ(ContainerLogPath("o", true, "a", "c", false, "stderr"),
            "o/appid_a_c_executor_stderr.log");
  // The last two bytes of the log name are the UTF-8 form of one control character, U+009B, and
  // give one "_", not two. With the newline before them the name ends in two underscores.
  EXPECT_EQ(ContainerLogPath("o", true, "a", "c\x1b[2J\t", false,
                             "std\rout\n\xc2\x9b"),
            "o/appid_a_c_[2J__executor_std_out__.log");
}

}  // namespace
}  // namespace mc::commands
