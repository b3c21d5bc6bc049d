/*
 * Runs the built program as a child process against a fake gateway and compares its exit code, its
 * output and the requests it made with what is expected. The fixture answers for Livy, YARN and
 * WebHDFS; aggregated-log files are written to the working folder, read back as bytes and served
 * from memory by webhdfs. A test first adds its files, sets made_ and the other switches to match,
 * and then calls Run, which also checks that the program left nothing behind. The terminal and
 * broken-pipe tests start the program themselves, because Run gives it neither a terminal nor a
 * reader that quits.
 */
#include "commands/spark_logs_cat/cat_cmd.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/remote_log_file.h"
#include "tfile/tfile_reader.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"
#include "testing/process.h"
#include "testing/test_ca.h"
#include "testing/tfile_writer.h"

namespace mc::commands {
namespace {

namespace fs = std::filesystem;
using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::LogFile;
using mc::testing::ProcessResult;
using mc::testing::ReadWholeFile;
using mc::testing::ReceivedRequest;
using mc::testing::ScopedTempDir;
using nlohmann::json;

constexpr char kApp[] = "application_1700000000000_0007";
constexpr char kDriver[] = "container_1700000000000_0007_01_000001";
constexpr char kExec2[] = "container_1700000000000_0007_01_000002";
constexpr char kExec3[] = "container_1700000000000_0007_01_000003";
// Node names as they appear as file names in the log folder; header() turns the last underscore
// into the colon the program prints.
constexpr char kNode1[] = "worker1.example.com_45454";
constexpr char kNode2[] = "worker2.example.com_45454";
constexpr char kLivy[] = "/gateway/default/livy/v1/batches/42";
constexpr char kYarn[] =
    "/gateway/default/resourcemanager/v1/cluster/apps/"
    "application_1700000000000_0007";
// The folder's own path answers the listing, and AddFile registers each file one level below it.
constexpr char kFolder[] =
    "/gateway/default/webhdfs/v1/app-logs/livy/logs/"
    "application_1700000000000_0007";

using Containers =
    std::vector<std::pair<std::string, std::vector<LogFile>>>;

// An aggregated-log file; min_block_size 1 puts every record in a block of
// its own. The blocks are told to the caller.
std::string logFile(const std::string& path, const Containers& containers,
                    int64_t min_block_size = 256 * 1024,
                    std::vector<mc::testing::TFileWriter::Block>* blocks =
                        nullptr) {
  // The file stays at `path` after its bytes are returned, so its name must be in made_ when Run
  // compares the working folder.
  mc::testing::TFileWriter::Options options;
  options.min_block_size = min_block_size;
  auto writer = mc::testing::TFileWriter::Create(path, options);
  EXPECT_TRUE(writer);
  mc::testing::AggregatedLogWriter records(**writer);
  // Version and owner come before the containers. With min_block_size 1 they take blocks 0 and 1,
  // so the first container is in block 2.
  records.WriteVersion();
  records.WriteOwner("alice");
  for (const auto& [id, logs] : containers) records.WriteContainer(id, logs);
  EXPECT_FALSE((*writer)->Close());
  // Taken after Close, when the file is complete and the offsets match the bytes returned below.
  if (blocks != nullptr) *blocks = (*writer)->blocks();
  return ReadWholeFile(path);
}

// A gateway in front of Livy, YARN and WebHDFS with one finished
// application whose driver ran on worker1.
class CatCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store names the fake server's port, so the program finds the gateway without an endpoint
    // argument.
    home_.SetStore(json{{"endpoint", "https://127.0.0.1"},
                        {"knoxPort", server_.port()}}
                       .dump());
    // This is the child's TMPDIR. It must exist before Run, which lists it afterwards and expects
    // it to be empty.
    fs::create_directories(work_.path() + "/tmp");
    // Livy gives the application ID that leads from batch 42 to YARN and to the log folder. The
    // states dead and FAILED make the job a finished one.
    server_.On("GET", kLivy,
               Answer::JSON(200, json{{"id", 42}, {"state", "dead"},
                                      {"appId", kApp}}
                                     .dump()));
    server_.On("GET", std::string(kYarn) + "/state",
               Answer::JSON(200, json{{"state", "FAILED"}}.dump()));
    server_.On(
        "GET", std::string(kYarn) + "/appattempts",
        Answer::JSON(200, json{{"appAttempts",
                                {{"appAttempt",
                                  {{{"id", 1},
                                    {"containerId", kDriver},
                                    {"logsLink",
                                     std::string("http://worker1.example.com:"
                                                 "8042/node/containerlogs/") +
                                         kDriver + "/alice"}}}}}}}
                              .dump()));
    // An empty name asks webhdfs for the listing. The list is built per request, so files added
    // after SetUp are in it.
    server_.On("GET", kFolder,
               [this](const ReceivedRequest& r) { return webhdfs(r, ""); });
  }

  void AddFile(const std::string& name, std::string bytes) {
    // Files are kept in the order they were added, which is also the order of the listing.
    files_.emplace_back(name, std::move(bytes));
    server_.On("GET", std::string(kFolder) + "/" + name,
               [this, name](const ReceivedRequest& r) {
                 return webhdfs(r, name);
               });
  }
  // Two nodes: the driver and one executor on worker1, another executor
  // with three logs on worker2.
  void AddTwoNodes() {
    // The texts are chosen for the cases: the driver's stderr has three lines for --tail, and "e3
    // out" lacks a final line break. The lengths in the expected headers are counted from these
    // strings, such as 7 for "e2 err\n".
    AddFile(kNode1,
            logFile(work_.path() + "/n1",
                    {{kDriver,
                      {LogFile::Text("stderr", "d1\nd2\nd3\n"),
                       LogFile::Text("stdout", "driver out\n")}},
                     {kExec2,
                      {LogFile::Text("stderr", "e2 err\n"),
                       LogFile::Text("stdout", "e2 out\n")}}}));
    AddFile(kNode2, logFile(work_.path() + "/n2",
                            {{kExec3,
                              {LogFile::Text("stderr", "e3 err\n"),
                               LogFile::Text("stdout", "e3 out"),
                               LogFile::Text("gc.log", "gc\n")}}}));
  }

  // Plays the two WebHDFS answers the program needs: a listing for an empty name, and the bytes of
  // a file, or a range of them, for op=OPEN. Anything else gets a 404.
  Answer webhdfs(const ReceivedRequest& r, const std::string& name) {
    const std::string& q = r.raw_query;
    if (name.empty()) {
      json list = json::array();
      for (const auto& [n, bytes] : files_) {
        list.push_back({{"pathSuffix", n}, {"type", "FILE"},
                        {"length", bytes.size()}});
      }
      return Answer::JSON(200,
                          json{{"FileStatuses", {{"FileStatus", list}}}}.dump());
    }
    for (const auto& [n, bytes] : files_) {
      if (n != name || q.find("op=OPEN") == std::string::npos) continue;
      // Without parameters the whole file is sent, since substr takes npos as everything up to the
      // end.
      size_t offset = 0, length = std::string::npos;
      std::istringstream params(q);
      for (std::string p; std::getline(params, p, '&');) {
        // Both prefixes are seven characters long, hence substr(7). For
        // "op=OPEN&offset=10&length=5" the answer is bytes 10 to 14.
        if (p.rfind("offset=", 0) == 0) offset = std::stoull(p.substr(7));
        if (p.rfind("length=", 0) == 0) length = std::stoull(p.substr(7));
      }
      // Plays a server that drops the range and still answers 200 with the whole file.
      if (ignore_ranges_) offset = 0, length = std::string::npos;
      // substr throws for a start beyond the end, so the offset is capped at the size, where the
      // part is empty.
      std::string part = bytes.substr(std::min(offset, bytes.size()), length);
      // Adds up body bytes over all opens, so a block fetched twice counts twice.
      served_ += part.size();
      Answer a = Answer::JSON(200, part);
      a.content_type = "application/octet-stream";
      return a;
    }
    return Answer::JSON(404, "{}");
  }

  // The environment handed to the child. HOME, the store and TMPDIR lead into the test's own
  // folders, and SSL_CERT_FILE makes the fake server's certificate verifiable.
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e = {
        {"HOME", home_.path()},
        {"QUELLON_HOME", home_.path()},
        {"QUELLON_COLOR", "false"},
        {"PATH", "/usr/bin:/bin"},
        {"TMPDIR", work_.path() + "/tmp"},
        {"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}};
    // Sanitizer settings of the test run are passed on, so a sanitized child behaves as the test
    // itself does.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = getenv(name)) e[name] = v;
    }
    // Applied last, so a test can override the entries above.
    for (const auto& [k, v] : extra_env_) e[k] = v;
    return e;
  }
  // User and password come first on the line, so no run has to prompt for them.
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"spark-logs-cat", "--user", "alice",
                                    "--password", "pw"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  // Runs the program in the working folder, its output into a pipe.
  ProcessResult Run(const std::vector<std::string>& args) {
    // With sh -c the first word after the script becomes $0, here the folder, and the rest become
    // "$@", the program and its arguments. exec puts the program in the shell's place, so the exit
    // code is its own.
    std::vector<std::string> sh = {"-c", "cd \"$0\" && exec \"$@\"",
                                   work_.path(), MC_BINARY_PATH};
    for (const std::string& a : command(args)) sh.push_back(a);
    ProcessResult r = mc::testing::RunProcess("/bin/sh", sh, env());
    // Nothing is written to disk, whatever the outcome.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work_.path())) {
      left.push_back(e.path().filename().string());
    }
    for (const auto& e : fs::directory_iterator(work_.path() + "/tmp")) {
      left.push_back("tmp/" + e.path().filename().string());
    }
    // The comparison is exact: a file left over fails the test, and so does a name in made_ that
    // was not created.
    std::vector<std::string> expected = {"tmp"};
    for (const std::string& made : made_) expected.push_back(made);
    // A directory iterator gives no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << r.err;
    return r;
  }
  // Counts file downloads since the fixture was made, not since the last Run; listings do not
  // count.
  size_t Opens() const {
    size_t n = 0;
    for (const auto& r : server_.Requests()) {
      if (r.raw_query.find("op=OPEN") != std::string::npos) ++n;
    }
    return n;
  }

  FakeServer server_;
  mc::testing::PluginHome home_;
  ScopedTempDir work_;
  std::vector<std::pair<std::string, std::string>> files_;
  // The files the test itself made in the working folder.
  std::vector<std::string> made_ = {"n1", "n2"};
  // Set before Run to make webhdfs send whole files whatever range is asked for.
  bool ignore_ranges_ = false;
  // Atomic because webhdfs adds to it while serving and the test reads it from its own thread.
  std::atomic<size_t> served_{0};
  std::map<std::string, std::string> extra_env_;
};

// The header names the node as "<host>:<port>", its file "<host>_<port>".
std::string header(const std::string& container, std::string node,
                   const std::string& log, size_t length) {
  // `node` is a copy and must contain an underscore. "worker1.example.com_45454" becomes
  // "worker1.example.com:45454".
  node[node.rfind('_')] = ':';
  return "Container: " + container + " on " + node + "\nLogType:" + log +
         "\nLogLength:" + std::to_string(length) + "\nLog Contents:\n";
}
// Starts with no line break of its own, so the log text before it has to end with one; the blank
// line separates it from the next header.
std::string footer(const std::string& log) {
  return "End of LogType:" + log + "\n\n";
}

// With no selection flags the driver's stderr is printed. With several logs the order is that of
// the node files, then of the containers and logs inside them: gc.log comes after stdout because
// it was written so. LogLength does not count an added line break, so "e3 out" stays 6, and --tail
// applies to each log by itself.
TEST_F(CatCmdTest, PrintsTheSelectedLogsInTheOrderSparkLogsWritesThem) {
  AddTwoNodes();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // One container, one log: the bytes alone.
      {{"42"}, "d1\nd2\nd3\n"},
      {{"--driver", "--log", "stdout", "42"}, "driver out\n"},
      {{"--tail", "2", "42"}, "d2\nd3\n"},
      {{"--tail", "0", "42"}, ""},
      {{"--container", kExec3, "--log", "gc.log", "42"}, "gc\n"},
      {{"--applicationID", "--container", kExec3, "--log", "stdout", kApp},
       "e3 out"},
      // More than one: each with its header, a log without a final line
      // break gets one before its footer.
      {{"--executor", "42"},
       header(kExec2, kNode1, "stderr", 7) + "e2 err\n" + footer("stderr") +
           header(kExec3, kNode2, "stderr", 7) + "e3 err\n" +
           footer("stderr")},
      {{"--container", kExec3, "--log", "all", "--tail", "1", "42"},
       header(kExec3, kNode2, "stderr", 7) + "e3 err\n" + footer("stderr") +
           header(kExec3, kNode2, "stdout", 6) + "e3 out\n" +
           footer("stdout") + header(kExec3, kNode2, "gc.log", 3) + "gc\n" +
           footer("gc.log")},
      {{"--driver", "--executor", "--log", "stdout", "42"},
       header(kDriver, kNode1, "stdout", 11) + "driver out\n" +
           footer("stdout") + header(kExec2, kNode1, "stdout", 7) +
           "e2 out\n" + footer("stdout") +
           header(kExec3, kNode2, "stdout", 6) + "e3 out\n" +
           footer("stdout")},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    // Standard error is no terminal: no status lines.
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(c.args);
  }
}

// The logs are the answer in both modes: a program asking for records gets
// the same bytes, and a record only when the run fails.
TEST_F(CatCmdTest, ForProgramsTheLogsStayBytesAndOnlyAFailureAddsItsRecord) {
  AddTwoNodes();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"42"}, {"--executor", "42"}}) {
    // Clears MC_OUTPUT left by the previous round, so that the first run is in text mode again.
    extra_env_.clear();
    ProcessResult text = Run(args);
    extra_env_["MC_OUTPUT"] = "json";
    ProcessResult json = Run(args);
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, text.out) << ::testing::PrintToString(args);
    EXPECT_EQ(json.err, "");
  }
  extra_env_["MC_OUTPUT"] = "json";
  // No container of the fixture has a syslog, so the selection is valid but finds nothing.
  ProcessResult r = Run({"--log", "syslog", "42"});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // The first line break is also the last character, so the record takes exactly one line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  auto record = nlohmann::json::parse(r.out);
  EXPECT_EQ(record["error"]["message"].get<std::string>().rfind(
                "No log matched the selection", 0),
            0u)
      << r.out;
  // The readable message still goes to standard error beside the record.
  EXPECT_EQ(r.err.rfind("FAILED\nNo log matched", 0), 0u) << r.err;
}

// The containers listed show which files were searched. The first case wants the driver, so only
// those of worker1 appear. An unknown container could be on either node, so the second case lists
// all three, and no log of a selected container.
TEST_F(CatCmdTest, ASelectionThatMatchesNothingSaysWhatWasFound) {
  AddTwoNodes();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--log", "syslog", "42"},
       "FAILED\nNo log matched the selection in the aggregated-log files of "
       "application '" + std::string(kApp) +
           "'.\nContainers found: " + kDriver + ", " + kExec2 +
           "\nLogs of the selected containers found: " + kDriver +
           "/stderr, " + kDriver + "/stdout\n\n"},
      {{"--container", "container_x", "42"},
       "FAILED\nNo log matched the selection in the aggregated-log files of "
       "application '" + std::string(kApp) +
           "'.\nContainers found: " + kDriver + ", " + kExec2 + ", " +
           kExec3 + "\nLogs of the selected containers found: none\n\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Exit code 2 marks a command line that was refused, against 1 for a run that failed. No log file
// may have been opened by then, and no container name may reach standard output.
TEST_F(CatCmdTest, AContainerChoiceWithTheDriverOrExecutorsIsAParseFailure) {
  AddTwoNodes();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--container", kExec2, "--driver", "42"},
           {"--executor", "--container", kExec2, "42"},
           {"--tail", "-1", "42"}}) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out.find("container_"), std::string::npos);
    EXPECT_EQ(Opens(), 0u);
  }
}

TEST_F(CatCmdTest, ACorruptBlockFailsAfterTheLogsAlreadyPrinted) {
  std::vector<mc::testing::TFileWriter::Block> blocks;
  std::string bytes =
      logFile(work_.path() + "/n1",
              {{kDriver, {LogFile::Text("stderr", "driver\n")}},
               {kExec2, {LogFile::Text("stderr", "first\n")}},
               {kExec3, {LogFile::Text("stderr", "second\n")}}},
              1, &blocks);
  // This test writes one node file, so n2 from the default list must not be expected.
  made_ = {"n1"};
  // Records: version, owner, then one container per block.
  ASSERT_EQ(blocks.size(), 5u);
  // Blocks 0 and 1 hold version and owner, 2 the driver, 3 kExec2 and 4 kExec3, so the damage hits
  // only the second executor.
  const auto& last = blocks[4];
  // XOR with a non-zero value changes each byte it touches and keeps the size, so the offsets of
  // the other blocks still hold. The first two bytes of the block stay as they were.
  for (int64_t k = last.offset + 2; k < last.offset + last.size; ++k) {
    bytes[static_cast<size_t>(k)] ^= 0x5a;
  }
  AddFile(kNode1, bytes);
  ProcessResult r = Run({"--executor", "42"});
  EXPECT_EQ(r.exit_code, 1);
  // The first executor's log is complete with its footer, and not even a header is printed for the
  // damaged one.
  EXPECT_EQ(r.out, header(kExec2, kNode1, "stderr", 6) + "first\n" +
                       footer("stderr"));
  EXPECT_EQ(r.err.rfind("FAILED\n", 0), 0u) << r.err;
}

TEST_F(CatCmdTest, AServerThatIgnoresRangesFailsClearly) {
  // Larger than the tail the reader holds: the range asked for is a part.
  AddFile(kNode1, logFile(work_.path() + "/n1",
                          {{kDriver, {LogFile::Text("stderr", "d\n")}},
                           {kExec2, {LogFile::Generated("stderr", 4 << 20, 1)}}}));
  made_ = {"n1"};
  // The program has to notice this by itself, as the answer is still a 200. Taking the whole file
  // for the range would misread it.
  ignore_ranges_ = true;
  ProcessResult r = Run({"42"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "FAILED\nCannot download driver logs from HDFS: Cannot read HDFS "
            "file '/app-logs/livy/logs/" + std::string(kApp) + "/" + kNode1 +
                "': the server ignored the byte range asked for (spark-logs "
                "downloads the whole file instead)\n\n");
}

TEST_F(CatCmdTest, FetchesOnlyTheBlocksOfTheSelectedContainers) {
  std::vector<mc::testing::TFileWriter::Block> blocks;
  Containers containers = {{kDriver, {LogFile::Text("stderr", "driver\n")}}};
  // Eight executors of 1 MiB each, numbered 000010 to 000017, make the file much larger than what
  // the driver's log needs.
  for (int i = 0; i < 8; ++i) {
    containers.push_back(
        {"container_1700000000000_0007_01_00001" + std::to_string(i),
         {LogFile::Generated("stderr", 1024 * 1024, i)}});
  }
  // The version, owner and driver records are far smaller than 64 KiB, so they lie together in the
  // first block.
  const std::string bytes =
      logFile(work_.path() + "/n1", containers, 64 * 1024, &blocks);
  made_ = {"n1"};
  AddFile(kNode1, bytes);
  ProcessResult r = Run({"42"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "driver\n");
  // The magic number at the head, the driver's block, the tail the reader
  // holds, and nothing of the blocks of the executors alone.
  ASSERT_GE(blocks.size(), 8u);
  // Gathered for the failure message alone: the queries sent, then each block as offset+size and
  // its record count.
  std::string asked;
  for (const auto& q : server_.Requests()) asked += q.raw_query + "\n";
  for (const auto& b : blocks) {
    asked += std::to_string(b.offset) + "+" + std::to_string(b.size) + " " +
             std::to_string(b.records) + "\n";
  }
  // An upper bound on the bytes sent. One executor's block fetched in addition would normally push
  // the sum past it.
  EXPECT_LE(served_.load(), sizeof tfile::tFileMagic +
                                static_cast<size_t>(blocks[0].size) +
                                jobs::RemoteLogFile::kTailSize)
      << asked;
}

TEST_F(CatCmdTest, PrintsControlsAsTheyAreIntoAPipeAndEscapedOnATerminal) {
  AddFile(kNode1, logFile(work_.path() + "/n1",
                          {{kDriver, {LogFile::Text("stderr",
                                                    "\x1b[31mred\x07\n")}}}));
  made_ = {"n1"};
  ProcessResult piped = Run({"42"});
  EXPECT_EQ(piped.out, "\x1b[31mred\x07\n");

  // On a terminal: standard output and standard error on one pseudo-terminal.
  int master = -1;
  // Arguments and environment are built before the fork and outlive the pointer arrays made from
  // them in the child.
  const auto all = command({"42"});
  std::vector<std::string> envs;
  for (const auto& [k, v] : env()) envs.push_back(k + "=" + v);
  // The child gets the new terminal as its standard streams and sees 0 here; the parent reads what
  // it prints from `master`.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(MC_BINARY_PATH)};
    for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    // execve finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // _exit ends the child at once, without running the test program's exit handlers a second
    // time. 127 is the shell's code for a command that could not be run.
    if (chdir(work_.path().c_str()) != 0) _exit(127);
    execve(MC_BINARY_PATH, argv.data(), envp.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Gives up after 30 seconds without output, so a program that hangs silently does not keep the
    // loop going.
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    // Once the child has closed the terminal, Linux reports an error here rather than an end of
    // file; both end the loop.
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  // The child is awaited before `master` is closed, since closing it would hang up the terminal
  // under a running program.
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("\\x1b[31mred\\x07"), std::string::npos) << seen;
  // Colour is switched off in env(), so a raw escape character could come only from the log.
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
  // The status lines are shown to the person at the terminal.
  EXPECT_NE(seen.find("Retreiving app state in YARN..."), std::string::npos);
}

TEST_F(CatCmdTest, AReaderThatGoesAwayEndsTheRunQuietly) {
  Containers big;
  for (int i = 0; i < 2; ++i) {
    // 8 MiB is far more than a pipe holds, so the program is still writing when head quits after
    // 10 bytes.
    big.push_back({i == 0 ? std::string(kExec2) : std::string(kExec3),
                   {LogFile::Generated("stderr", 8 * 1024 * 1024, i)}});
  }
  // One executor per node file, so that a request for the second file would show the program went
  // on after its reader had left.
  AddFile(kNode1, logFile(work_.path() + "/n1", {big[0]}));
  AddFile(kNode2, logFile(work_.path() + "/n2", {big[1]}));
  // Whether or not the program's parent left SIGPIPE ignored.
  for (const std::string trap : {"", "trap '' PIPE; "}) {
    // The exit code is saved inside the parentheses, as the pipeline itself would report that of
    // head. Here $0 is the program, not the folder as in Run.
    std::string line =
        "(" + trap + "\"$0\" \"$@\" 2>err; echo $? >status) | head -c 10";
    std::vector<std::string> sh = {
        "-c", "cd \"" + work_.path() + "\" && " + line, MC_BINARY_PATH};
    for (const std::string& a : command({"--executor", "42"})) sh.push_back(a);
    made_ = {"n1", "n2", "err", "status"};
    ProcessResult r = mc::testing::RunProcess("/bin/sh", sh, env());
    EXPECT_EQ(r.out.size(), 10u) << trap;
    // 141 is 128 + 13, what a shell reports for a process ended by SIGPIPE. Both rounds must give
    // it.
    EXPECT_EQ(ReadWholeFile(work_.path() + "/status"), "141\n") << trap;
    EXPECT_EQ(ReadWholeFile(work_.path() + "/err"), "") << trap;
    // The second node's file was never asked for.
    for (const auto& req : server_.Requests()) {
      EXPECT_EQ(req.path.find(kNode2), std::string::npos) << req.path;
    }
  }
}

}  // namespace
}  // namespace mc::commands
