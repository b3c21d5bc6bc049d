/*
 * Runs the file-system command as a process against a fake gateway that speaks WebHDFS, and checks
 * the exit code, the output, the requests sent and the files left on disk. The fixture points the
 * store at the gateway's port and answers the home directory lookup, each test adds the routes it
 * needs, and a path without a route gets a 404. The gateway records requests across all runs of a
 * test, so tests with several runs compare counts or the last call. The later tests cover
 * downloads: ranges, overwriting, file modes, failures and signals.
 */
#include "commands/file_system/file_system_cmd.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "testing/background_process.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"

extern char** environ;

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;
using mc::testing::ReceivedRequest;
namespace stdfs = std::filesystem;

// A GET of this bare prefix is the home directory lookup; the HDFS path of a request is appended
// to it.
constexpr char kV1[] = "/gateway/default/webhdfs/v1";
constexpr char kFailedPrefix[] = "FAILED\n";

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// The stream is a temporary that closes at the end of the statement, so the content is on disk
// when this returns.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class FileSystemCmdTest : public ::testing::Test {
 protected:
  // The gateway's port is known only at run time and is written to the store as the Knox port,
  // which is how the command finds it. The user and password are the pair that Run passes.
  void SetUp() override {
    gateway_.RequireBasicAuth("alice", "pw");
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":)" +
                   std::to_string(gateway_.port()) + "}");
    gateway_.On("GET", kV1, Answer::JSON(200, R"({"Path":"/user/alice"})"));
    stdfs::create_directory(tmp_);
    stdfs::create_directory(local_);
  }

  // The process must accept the fake server's certificate, must put temporary files where a test
  // can look for leftovers, and must print dates in UTC wherever the test runs.
  std::map<std::string, std::string> Env() const {
    return {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()},
            {"TMPDIR", tmp_},
            {"TZ", "UTC0"}};
  }
  // The password goes in as an option, so no password prompt takes a line of `input` and all of it
  // is left for the question under test.
  ProcessResult Run(std::vector<std::string> extra,
                    const std::string& input = "") {
    std::vector<std::string> args = {"file-system", "--user", "alice",
                                     "--password", "pw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return home_.Run(args, input, Env());
  }
  std::string Path(const std::string& hdfs) const { return kV1 + hdfs; }
  std::string Local(const std::string& name) const { return local_ + "/" + name; }
  // Requests other than the home directory's.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const auto& r : gateway_.Requests()) {
      // A relative path costs a home lookup first; leaving it out lets a test list just the
      // requests the sub-command is about.
      if (r.raw_query == "op=GETHOMEDIRECTORY") continue;
      out.push_back(r.method + " " + r.Target());
    }
    return out;
  }
  size_t HomeCalls() const {
    size_t n = 0;
    // The comparison adds 1 for a lookup and 0 for other requests.
    for (const auto& r : gateway_.Requests()) n += r.raw_query == "op=GETHOMEDIRECTORY";
    return n;
  }
  // GETFILESTATUS and OPEN of one file.
  void ServeFile(const std::string& hdfs, const std::string& content,
                 Answer open = Answer()) {
    Answer status = Answer::JSON(
        200, R"({"FileStatus":{"type":"FILE","length":)" +
                 std::to_string(content.size()) + "}}");
    // An answer with status 200 and no body stands for "serve the content". A test that wants a
    // failure passes another status, and one that wants a broken body passes a body of its own.
    if (open.status == 200 && open.body.empty()) {
      open = Answer::Text(200, content);
      open.content_type = "application/octet-stream";
    }
    // Both answers are captured by value, because the handler runs long after this method has
    // returned.
    gateway_.On("GET", Path(hdfs), [status, open](const ReceivedRequest& r) {
      return r.raw_query == "op=OPEN" ? open : status;
    });
  }

  // GETFILESTATUS and OPEN of one file, the whole of it or the range that
  // "offset" and "length" ask for, each answer after `delay`.
  void ServeRanges(const std::string& hdfs,
                   std::shared_ptr<const std::string> content,
                   std::chrono::milliseconds delay = {}) {
    // The handler shares ownership of the content, so 32 MiB are not copied for each route or
    // handler.
    gateway_.On("GET", Path(hdfs), [content, delay](const ReceivedRequest& r) {
      auto param = [&](const std::string& name) -> std::optional<size_t> {
        // With an "&" in front, the first parameter is found like the others, and a name matches
        // only as a whole.
        const std::string q = "&" + r.raw_query;
        const size_t at = q.find("&" + name + "=");
        if (at == std::string::npos) return std::nullopt;
        // The 2 skips the "&" and the "=". In "&length=1&offset=33554432" the name is found at 0,
        // the value starts at 0 + 6 + 2 = 8, and stoull stops at the next "&".
        return std::stoull(q.substr(at + name.size() + 2));
      };
      if (r.raw_query == "op=GETFILESTATUS") {
        return Answer::JSON(200, R"({"FileStatus":{"type":"FILE","length":)" +
                                     std::to_string(content->size()) +
                                     R"(,"modificationTime":1700000000000}})");
      }
      // substr throws when it starts beyond the end, so the offset is capped at the size; the
      // count is then capped at what is left. For 33554433 bytes, offset 33554432 and length 1
      // give just the last byte. A request without either parameter gets the whole file.
      const size_t from = std::min(param("offset").value_or(0), content->size());
      const size_t count =
          std::min(param("length").value_or(content->size()), content->size() - from);
      Answer a = Answer::Text(200, content->substr(from, count));
      a.content_type = "application/octet-stream";
      a.delay = delay;
      return a;
    });
  }
  // Just above the size from which a file comes as ranges at once.
  static std::shared_ptr<const std::string> LargeContent() {
    // This makes 33554433 bytes, one more than 32 MiB.
    std::string bytes((32 << 20) + 1, '\0');
    // A fixed start gives the same bytes in each run. The unsigned product wraps by definition,
    // and the top byte is taken because the low bits of such a generator repeat after a short
    // period. Content without a short pattern shows a range written to the wrong place.
    uint32_t x = 1;
    for (char& c : bytes) {
      x = x * 1103515245u + 12345u;
      c = char(x >> 24);
    }
    return std::make_shared<const std::string>(std::move(bytes));
  }

  FakeServer gateway_;
  testing::PluginHome home_;
  // The two paths are built from home_, so they must be declared after it.
  std::string tmp_ = home_.path() + "/tmp";
  std::string local_ = home_.path() + "/local";
};

TEST_F(FileSystemCmdTest, ListsInServerOrderWithModesAndLocalDates) {
  gateway_.On("GET", Path("/user/alice/data"), Answer::JSON(200, R"({"FileStatuses":{"FileStatus":[
    {"pathSuffix":"zeta","type":"DIRECTORY","permission":"755","replication":0,
     "owner":"alice","group":"hdfs","length":0,"modificationTime":1320895981256},
    {"pathSuffix":"a.csv","type":"FILE","permission":"644","replication":3,
     "owner":"alice","group":"supergroup","length":24930,"modificationTime":1320171722771},
    {"pathSuffix":"tmp","type":"DIRECTORY","permission":"1777","replication":0,
     "owner":"hdfs","group":"hdfs","length":0,"modificationTime":0},
    {"pathSuffix":"odd","type":"FILE","permission":"rw","replication":1,
     "owner":"x","group":"y","length":1,"modificationTime":1734038155723}]}})"));
  ProcessResult r = Run({"ls", "data"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The rows keep the order of the answer, "zeta" before "a.csv". Of permission 1777 the last
  // three digits are shown, and "rw", which is no octal number, gives dashes. Times are in
  // milliseconds with the fraction dropped: 1320895981256 shows as second 01 of its minute.
  EXPECT_EQ(r.out,
            "Found 4 files in '/user/alice/data'...\n"
            "drwxr-xr-x  0  alice  hdfs        0      Thu Nov 10 03:33:01 UTC 2011  zeta\n"
            "-rw-r--r--  3  alice  supergroup  24930  Tue Nov  1 18:22:02 UTC 2011  a.csv\n"
            "drwxrwxrwx  0  hdfs   hdfs        0      Thu Jan  1 00:00:00 UTC 1970  tmp\n"
            "----------  1  x      y           1      Thu Dec 12 21:15:55 UTC 2024  odd\n"
            "OK\n");
  // The relative "data" was resolved against the home directory before the request.
  EXPECT_EQ(Calls(), std::vector<std::string>{
                         "GET /gateway/default/webhdfs/v1/user/alice/data?op=LISTSTATUS"});
}

TEST_F(FileSystemCmdTest, ListsHomeRootAndEmptyDirectories) {
  const std::string empty = R"({"FileStatuses":{"FileStatus":[]}})";
  gateway_.On("GET", Path("/user/alice"), Answer::JSON(200, empty));
  gateway_.On("GET", Path("/"), Answer::JSON(200, empty));
  // Without an argument the listing is of the home directory; an empty one still prints its count
  // line, with no rows after it.
  ProcessResult home = Run({"ls"});
  EXPECT_EQ(home.exit_code, 0) << home.err;
  EXPECT_EQ(home.out, "Found 0 files in '/user/alice'...\nOK\n");
  ProcessResult root = Run({"ls", "/"});
  EXPECT_EQ(root.out, "Found 0 files in '/'...\nOK\n");
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "GET /gateway/default/webhdfs/v1/user/alice?op=LISTSTATUS",
                         "GET /gateway/default/webhdfs/v1/?op=LISTSTATUS"}));

  // No route is set for this path, so the server's own 404 is what gets reported.
  ProcessResult missing = Run({"ls", "/nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out,
            "FAILED\nCannot read HDFS directory '/nope': Error response from "
            "server. Status code: 404; message: no route\n\n");
}

// Names, owners and groups are the server's: their control characters are
// shown as escapes, and a tab or a line feed in one cannot shift a column
// or forge a line of the listing.
TEST_F(FileSystemCmdTest, ListingsShowTheServersControlCharactersAsEscapes) {
  gateway_.On("GET", Path("/data"), Answer::JSON(200, R"({"FileStatuses":{"FileStatus":[
    {"pathSuffix":"a\u001b]0;owned\u0007\n-rw-r--r--  1  root  root  0  x","type":"FILE",
     "permission":"644","replication":1,"owner":"al\u001b[2Jice","group":"g\tx\u009b",
     "length":5,"modificationTime":0}]}})"));
  ProcessResult r = Run({"ls", "/data"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each doubled backslash is a literal one in the output. The line feed inside the name shows as
  // \x0a, so the forged second entry stays on the line of the first and the count remains 1.
  EXPECT_EQ(r.out,
            "Found 1 files in '/data'...\n"
            "-rw-r--r--  1  al\\x1b[2Jice  g\\x09x\\u009b  5  "
            "Thu Jan  1 00:00:00 UTC 1970  "
            "a\\x1b]0;owned\\x07\\x0a-rw-r--r--  1  root  root  0  x\n"
            "OK\n");

  // The home directory is the server's too.
  gateway_.On("GET", kV1, Answer::JSON(200, R"({"Path":"/user/\u001b[2J\r"})"));
  ProcessResult home = Run({"ls"});
  EXPECT_EQ(home.exit_code, 1);
  // Only the start is compared; the rest is the server's error for a path that has no route.
  EXPECT_EQ(home.out.rfind(
                "FAILED\nCannot read HDFS directory '/user/\\x1b[2J\\r': ", 0),
            0u)
      << home.out;
}

TEST_F(FileSystemCmdTest, WrongUsage) {
  std::string usage = DeclaredCommand(FileSystemCommand()).fullUsage();
  ProcessResult none = Run({});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "FAILED\nIncorrect Usage. Missing required argument "
                      "COMMAND.\n\n" + usage + "\n");

  // In the last case "-R" follows the file: rm's parser stops at the first word that is no option,
  // so "-R" counts as a second argument and the usage is shown.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"mkdir"}, {"mkdir", "a", "b"}, {"ls", "a", "b"},
        {"get", "a"}, {"put", "a", "b", "c"}, {"mv", "a"}, {"rm"},
        {"rm", "a", "-R"}}) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.out, usage + "\nFAILED\nIncorrect Usage.\n\n") << args[0];
  }
  // The arguments are counted before a path is used, so none of these runs sent a request for a
  // file or directory.
  EXPECT_EQ(Calls(), std::vector<std::string>{});

  // The password is asked for before the word is looked at.
  ProcessResult bad = home_.Run({"file-system", "--user", "alice", "copy"},
                                "pw\n", Env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out.rfind("Password> ", 0), 0u) << bad.out;
  EXPECT_NE(bad.out.find(usage + "\nFAILED\nIncorrect Usage. 'copy' is an "
                                 "invalid file-system subcommand.\n\n"),
            std::string::npos)
      << bad.out;
}

TEST_F(FileSystemCmdTest, MkdirAndMove) {
  gateway_.On("PUT", Path("/user/alice/new"), Answer::JSON(200, R"({"boolean":true})"));
  // A refusal comes as status 200 with a false boolean, so success cannot be told from the status
  // alone.
  gateway_.On("PUT", Path("/abs"), Answer::JSON(200, R"({"boolean":false})"));
  ProcessResult made = Run({"mkdir", "new"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, "Creating HDFS directory '/user/alice/new'...\nOK\n");
  ProcessResult refused = Run({"mkdir", "/abs"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Creating HDFS directory '/abs'...\nFAILED\n"
                         "Cannot create HDFS directory: '/abs'\n\n");

  gateway_.On("PUT", Path("/user/alice/a"), Answer::JSON(200, R"({"boolean":false})"));
  size_t homes = HomeCalls();
  // The destination is cleaned as well as resolved: "b/../c" under the home directory becomes
  // "/user/alice/c".
  ProcessResult moved = Run({"mv", "a", "b/../c"});
  EXPECT_EQ(HomeCalls() - homes, 1u);  // asked once for both paths
  EXPECT_EQ(moved.exit_code, 1);
  EXPECT_EQ(moved.out,
            "Moving HDFS path from '/user/alice/a' to '/user/alice/c'...\n"
            "FAILED\nCannot move HDFS path from '/user/alice/a' to "
            "'/user/alice/c'\n\n");
  // The destination travels as a query parameter, so its slashes are percent-encoded.
  EXPECT_EQ(Calls().back(),
            "PUT /gateway/default/webhdfs/v1/user/alice/a?destination=%2Fuser%"
            "2Falice%2Fc&op=RENAME");
}

TEST_F(FileSystemCmdTest, RemoveAsksAndTakesItsOwnOption) {
  gateway_.On("DELETE", Path("/user/alice/old"), Answer::JSON(200, R"({"boolean":true})"));
  gateway_.On("DELETE", Path("/gone"), Answer::JSON(200, R"({"boolean":false})"));
  const std::string question =
      "Are you sure you want to remove '/user/alice/old' from HDFS ? [y/N]> ";

  ProcessResult yes = Run({"rm", "-R", "old"}, "Y\n");
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_EQ(yes.out, question + "Y\nRemoving...\nOK\n");
  // Without -R the request says recursive=false outright, so the choice is not left to the
  // server's default.
  ProcessResult plain = Run({"rm", "old"}, "yes\n");
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "DELETE /gateway/default/webhdfs/v1/user/alice/old?op=DELETE&recursive=true",
                         "DELETE /gateway/default/webhdfs/v1/user/alice/old?op=DELETE&recursive=false"}));

  // A plain no, an empty line and the end of input all keep the file. The option is also taken
  // with two dashes and a value.
  for (const char* no : {"n\n", "\n", ""}) {
    ProcessResult r = Run({"rm", "--R=true", "old"}, no);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Skipping...\nOK\n"), std::string::npos) << r.out;
  }
  // The question is asked once: an answer that is neither yes nor no fails the run instead of
  // asking again.
  ProcessResult garbage = Run({"rm", "old"}, "maybe\n");
  EXPECT_EQ(garbage.exit_code, 1);
  EXPECT_NE(garbage.out.find("FAILED\ninput must be 'y', 'n', 'yes' or 'no'\n\n"),
            std::string::npos)
      << garbage.out;
  // Still the two calls from the confirmed runs, so none of the four runs after them sent a
  // DELETE.
  EXPECT_EQ(Calls().size(), 2u);

  ProcessResult missing = Run({"rm", "/gone"}, "y\n");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("Removing...\nFAILED\nCannot delete '/gone' from HDFS\n\n"),
            std::string::npos)
      << missing.out;

  // Options after the word belong to rm's parser, which ends the process.
  ProcessResult user = Run({"rm", "--user", "bob", "x"});
  // The parser ends the process with status 2, unlike the 1 of a failed command, and writes to
  // standard error.
  EXPECT_EQ(user.exit_code, 2);
  EXPECT_EQ(user.err,
            "flag provided but not defined: -user\nUsage of rm:\n  -R\tdelete recursively\n");
  ProcessResult help = Run({"rm", "-h"});
  EXPECT_EQ(help.exit_code, 2);
  EXPECT_EQ(help.err, "Usage of rm:\n  -R\tdelete recursively\n");
}

TEST_F(FileSystemCmdTest, PutUploadsToTheResolvedPath) {
  const std::string content(3 << 20, 'p');
  writeFile(Local("a.csv"), content);
  std::string received;
  // WebHDFS creates a file in two steps: the first PUT is answered with a redirect, and the
  // content goes to the address it names.
  gateway_.On("PUT", Path("/user/alice/a.csv"),
              Answer::Redirect(307, gateway_.URL() + "/dn/a?op=CREATE"));
  // `received` is captured by reference and read after Run has returned, when the upload is over.
  gateway_.On("PUT", "/dn/a", [&](const ReceivedRequest& r) {
    received = r.body;
    return Answer::Redirect(201, "/gateway/default/webhdfs/v1/user/alice/a.csv");
  });
  // A destination of "." takes the name of the local file, then resolves against the home
  // directory.
  ProcessResult r = Run({"put", Local("a.csv"), "."});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Copying local file '" + Local("a.csv") +
                       "' to HDFS location '/user/alice/a.csv'...\nOK\n");
  EXPECT_TRUE(received == content);

  // A trailing slash is not ".": the path goes as typed.
  ProcessResult slash = Run({"put", Local("a.csv"), "/tmp/"});
  // This fails only because the fake server has no route for the path; the call below shows that
  // the slash was sent.
  EXPECT_EQ(slash.exit_code, 1);
  EXPECT_EQ(Calls().back(), "PUT /gateway/default/webhdfs/v1/tmp/?op=CREATE");

  // Setting the route again replaces the handler above, so the second step now refuses. The
  // exception name in the body becomes the readable reason.
  gateway_.On("PUT", "/dn/a", Answer::JSON(403, R"({"RemoteException":{"exception":"FileAlreadyExistsException"}})"));
  ProcessResult exists = Run({"put", Local("a.csv"), "a.csv"});
  EXPECT_EQ(exists.exit_code, 1);
  EXPECT_NE(exists.out.find("FAILED\nCannot write HDFS file '" + Local("a.csv") +
                            "': File already exists\n\n"),
            std::string::npos)
      << exists.out;

  // The local file is opened before the destination is resolved. RequestCount includes home
  // lookups, so an equal count means that not even one was sent.
  size_t before = gateway_.RequestCount();
  ProcessResult missing = Run({"put", Local("none.csv"), "x"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "FAILED\nopen " + Local("none.csv") +
                             ": No such file or directory\n\n");
  EXPECT_EQ(gateway_.RequestCount(), before);
}

TEST_F(FileSystemCmdTest, GetWritesTheWholeFileAndLeavesNothingElse) {
  // The pattern repeats every 253 bytes, which does not divide a block size that is a power of
  // two, so a block lost or written in the wrong place changes the comparison.
  std::string content(5 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 31 % 253);
  ServeFile("/user/alice/a.csv", content);
  stdfs::create_directory(Local("out"));

  // The "/." at the end asks for the file's own name in that directory, so the destination becomes
  // "out/a.csv".
  ProcessResult r = Run({"get", "a.csv", Local("out") + "/."});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Copying HDFS file '/user/alice/a.csv' contents to '" +
                       Local("out/a.csv") + "'...\nOK\n");
  EXPECT_TRUE(mc::testing::ReadWholeFile(Local("out/a.csv")) == content);
  // The temporary file is made beside the destination, so that directory is checked as well as the
  // temporary folder.
  EXPECT_EQ(filesIn(Local("out")), std::vector<std::string>{"a.csv"});
  EXPECT_EQ(filesIn(tmp_), std::vector<std::string>{});
  EXPECT_EQ(Calls().back(),
            "GET /gateway/default/webhdfs/v1/user/alice/a.csv?op=OPEN");
}

// A large file comes as 8 MiB ranges, as many at once as
// MC_TRANSFER_STREAMS says, with the same output and bytes as one stream;
// its status is asked again at the end.
TEST_F(FileSystemCmdTest, GetReadsALargeFileAsRangesAtOnce) {
  const auto content = LargeContent();
  ServeRanges("/user/alice/big.bin", content);
  const std::string file = "GET /gateway/default/webhdfs/v1/user/alice/big.bin";
  // Four ranges of 8388608 bytes cover 33554432, and a fifth of length 1 fetches the last byte.
  // They stand in text order, where "16777216" comes before "8388608", because the calls are
  // sorted before they are compared.
  const std::vector<std::string> ranges = {
      file + "?op=GETFILESTATUS",
      file + "?length=1&offset=33554432&op=OPEN",
      file + "?length=8388608&offset=0&op=OPEN",
      file + "?length=8388608&offset=16777216&op=OPEN",
      file + "?length=8388608&offset=25165824&op=OPEN",
      file + "?length=8388608&offset=8388608&op=OPEN",
      file + "?op=GETFILESTATUS",
  };
  // A single stream reads the file with one plain OPEN and does not ask for the status again.
  const std::vector<std::string> whole = {file + "?op=GETFILESTATUS",
                                          file + "?op=OPEN"};
  // `streams` keeps an unset variable apart from an empty one. Both use ranges without a message;
  // a value outside 1 to 16 also uses ranges, but is named on standard error with its control
  // characters escaped.
  const struct {
    std::optional<std::string> streams;
    std::vector<std::string> calls;
    std::string err;
  } cases[] = {
      {std::nullopt, ranges, ""},
      {"16", ranges, ""},
      {"1", whole, ""},
      {"", ranges, ""},
      {"0", ranges,
       "Ignoring MC_TRANSFER_STREAMS=\"0\": expected a whole number from 1 to 16.\n"},
      {"17", ranges,
       "Ignoring MC_TRANSFER_STREAMS=\"17\": expected a whole number from 1 to 16.\n"},
      {"four\x1b[2J", ranges,
       "Ignoring MC_TRANSFER_STREAMS=\"four\\x1b[2J\": expected a whole number "
       "from 1 to 16.\n"},
  };
  for (const auto& c : cases) {
    // The gateway keeps the requests of earlier cases, so this marks where those of the present
    // case begin.
    const size_t before = gateway_.RequestCount();
    auto env = Env();
    if (c.streams) env["MC_TRANSFER_STREAMS"] = *c.streams;
    ProcessResult r = home_.Run({"file-system", "--user", "alice", "--password",
                                 "pw", "get", "big.bin", Local("big.bin")},
                                "", env);
    const std::string label = c.streams.value_or("unset");
    EXPECT_EQ(r.exit_code, 0) << label << r.err;
    EXPECT_EQ(r.out, "Copying HDFS file '/user/alice/big.bin' contents to '" +
                         Local("big.bin") + "'...\nOK\n")
        << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_TRUE(mc::testing::ReadWholeFile(Local("big.bin")) == *content) << label;
    EXPECT_EQ(filesIn(local_), std::vector<std::string>{"big.bin"}) << label;
    std::vector<std::string> calls;
    const auto all = gateway_.Requests();
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].raw_query == "op=GETHOMEDIRECTORY") continue;
      calls.push_back(all[i].method + " " + all[i].Target());
    }
    // The ranges go out in any order between the two looks at the file.
    if (calls.size() > 2) std::sort(calls.begin() + 1, calls.end() - 1);
    EXPECT_EQ(calls, c.calls) << label;
    // Were the file left, the next case would be asked about overwriting it, and with no input it
    // would skip the download.
    stdfs::remove(Local("big.bin"));
  }
}

TEST_F(FileSystemCmdTest, GetChecksLocallyBeforeAnyRequest) {
  stdfs::create_directory(Local("out"));
  ProcessResult dir = Run({"get", "/a.csv", Local("out")});
  EXPECT_EQ(dir.exit_code, 1);
  EXPECT_EQ(dir.out, "FAILED\nDestination '" + Local("out") +
                         "' should be a file and not a directory\n\n");
  ProcessResult missing = Run({"get", "/a.csv", Local("missing/a.csv")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "FAILED\nLocal directory '" + Local("missing") +
                             "' does not exist\n\n");
  // The source is absolute and the local checks come first, so not even a home lookup was sent.
  EXPECT_EQ(gateway_.RequestCount(), 0u);
}

TEST_F(FileSystemCmdTest, GetAsksBeforeOverwriting) {
  ServeFile("/a.csv", "new content");
  const std::string dst = Local("a.csv");
  const std::string question =
      "Are you sure you want to overwrite the local file? '" + dst + "' ? [y/N]> ";
  const struct {
    const char* input;
    const char* after_question;
    int exit_code;
    const char* content;
  } cases[] = {
      {"n\n", "n\nSkipping...\nOK\n", 0, "old"},
      {"NO\n", "NO\nSkipping...\nOK\n", 0, "old"},
      {"\n", "\nSkipping...\nOK\n", 0, "old"},
      {"", "\nSkipping...\nOK\n", 0, "old"},
      {"maybe\n", "maybe\nFAILED\ninput must be 'y', 'n', 'yes' or 'no'\n\n", 1, "old"},
      {"y\n", "y\nCopying HDFS file '/a.csv' contents to '", 0, "new content"},
  };
  for (const auto& c : cases) {
    // The content is put back for each case, because a confirmed one replaces it.
    writeFile(dst, "old");
    ProcessResult r = Run({"get", "/a.csv", dst}, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.input;
    EXPECT_EQ(r.out.rfind(question + c.after_question, 0), 0u) << r.out;
    EXPECT_EQ(mc::testing::ReadWholeFile(dst), c.content) << c.input;
    // The count runs over all cases, so the "y" case, the only one that sends requests, must stay
    // last in the table.
    if (std::string(c.content) == "old") {
      EXPECT_EQ(gateway_.RequestCount(), 0u) << c.input;
    }
  }
  // The confirmed download left no temporary file beside its destination.
  EXPECT_EQ(filesIn(local_), std::vector<std::string>{"a.csv"});
}

// Only a regular file is ever replaced, also when a symbolic link leads to
// the destination: anything else is refused before the question.
TEST_F(FileSystemCmdTest, GetRefusesADestinationThatIsNotARegularFile) {
  ServeFile("/a.csv", "new content");
  ASSERT_EQ(::mkfifo(Local("fifo").c_str(), 0600), 0);
  stdfs::create_directory(Local("dir"));
  writeFile(Local("plain"), "old");
  stdfs::create_symlink(Local("fifo"), Local("to-fifo"));
  stdfs::create_symlink("/dev/null", Local("to-null"));
  stdfs::create_symlink(Local("plain"), Local("to-plain"));
  stdfs::create_symlink(Local("dir"), Local("to-dir"));
  const struct {
    std::string dst;
    std::string out;
  } refused[] = {
      {Local("fifo"), "FAILED\nDestination '" + Local("fifo") + "' is not a regular file\n\n"},
      {Local("to-fifo"), "FAILED\nDestination '" + Local("to-fifo") + "' is not a regular file\n\n"},
      {Local("to-null"), "FAILED\nDestination '" + Local("to-null") + "' is not a regular file\n\n"},
      {"/dev/null", "FAILED\nDestination '/dev/null' is not a regular file\n\n"},
      {Local("to-dir"), "FAILED\nDestination '" + Local("to-dir") +
                            "' should be a file and not a directory\n\n"},
  };
  for (const auto& c : refused) {
    // The "y" is there so that a destination which was wrongly asked about would be overwritten,
    // and the checks would notice.
    ProcessResult r = Run({"get", "/a.csv", c.dst}, "y\n");
    EXPECT_EQ(r.exit_code, 1) << c.dst;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(gateway_.RequestCount(), 0u);
  // The FIFO and the link to the device are still what they were, so neither was replaced by a
  // file.
  EXPECT_TRUE(stdfs::is_fifo(Local("fifo")));
  EXPECT_TRUE(stdfs::is_symlink(Local("to-null")));

  // A link to a regular file asks, and the link itself is replaced.
  ProcessResult r = Run({"get", "/a.csv", Local("to-plain")}, "y\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("overwrite the local file?"), std::string::npos);
  EXPECT_EQ(mc::testing::ReadWholeFile(Local("to-plain")), "new content");
  // The rename puts the new file in the place of the link's name, so the file that the link led to
  // keeps its old content.
  EXPECT_EQ(mc::testing::ReadWholeFile(Local("plain")), "old");
  EXPECT_FALSE(stdfs::is_symlink(Local("to-plain")));
}

// A download ends with the mode of a new file, not the owner-only mode of
// its temporary file.
TEST_F(FileSystemCmdTest, GetGivesTheFileTheModeOfANewFile) {
  ServeFile("/a.csv", "abc");
  // The mode expected is 0666 without the bits of the mask: 027 gives 0640, and 077 gives 0600.
  const struct {
    mode_t umask;
    unsigned mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    stdfs::remove(Local("a.csv"));
    // The mask belongs to the whole test process and is inherited by the one it starts, so it is
    // set just for the run and restored before any check can end the test.
    const mode_t saved = ::umask(c.umask);
    ProcessResult r = Run({"get", "/a.csv", Local("a.csv")});
    ::umask(saved);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    struct stat st;
    ASSERT_EQ(::stat(Local("a.csv").c_str(), &st), 0);
    // The mask 07777 leaves out the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.umask;
  }
}

TEST_F(FileSystemCmdTest, GetIntoTheCurrentDirectory) {
  ServeFile("/user/u/a.csv", "abc");
  const stdfs::path saved = stdfs::current_path();
  // The process inherits this directory. It is restored before the checks, as later tests run in
  // the same test process.
  stdfs::current_path(local_);
  ProcessResult r = Run({"get", "/user/u/a.csv", "."});
  stdfs::current_path(saved);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "." joined with the file's name is tidied to a bare "a.csv", so the message has no "./" in
  // front.
  EXPECT_EQ(r.out, "Copying HDFS file '/user/u/a.csv' contents to 'a.csv'...\nOK\n");
  EXPECT_EQ(mc::testing::ReadWholeFile(Local("a.csv")), "abc");
}

TEST_F(FileSystemCmdTest, AFailedGetLeavesNoTemporaryFile) {
  // The body is to be 1 MiB but breaks off after 100000 bytes, while the status still reports the
  // full length, so the loss can be noticed.
  Answer cut = Answer::Text(200, std::string(1 << 20, 'x'));
  cut.drop_after = 100000;
  ServeFile("/a.csv", std::string(1 << 20, 'x'), cut);
  ProcessResult r = Run({"get", "/a.csv", Local("a.csv")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("FAILED\nUnable to copy file: "), std::string::npos) << r.out;
  EXPECT_EQ(filesIn(local_), std::vector<std::string>{});
  EXPECT_EQ(filesIn(tmp_), std::vector<std::string>{});

  // With a status other than 200 the answer is served as given for OPEN, while GETFILESTATUS still
  // succeeds.
  ServeFile("/b.csv", "", Answer::JSON(404, R"({"RemoteException":{"exception":"FileNotFoundException"}})"));
  ProcessResult missing = Run({"get", "/b.csv", Local("b.csv")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("FAILED\nCannot read HDFS file '/b.csv': File not found\n\n"),
            std::string::npos);
  EXPECT_EQ(filesIn(local_), std::vector<std::string>{});
}

// A temporary folder on another file system (a tmpfs) does not keep a
// finished download from its place.
TEST_F(FileSystemCmdTest, GetWorksWhenTheTemporaryFolderIsElsewhere) {
  struct stat shm, here;
  // Different device numbers mean different file systems, between which a rename fails. Without
  // such a place to write to, the test would prove nothing and is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(local_.c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/shm on another file system";
  }
  mc::testing::ScopedTempDir unused;  // keeps the name space of the run apart
  // The process id keeps test processes that run at the same time out of each other's directory.
  std::string shm_dir = "/dev/shm/mc-fs-test-" + std::to_string(::getpid());
  stdfs::create_directory(shm_dir);
  ServeFile("/a.csv", std::string(200000, 'z'));
  auto env = Env();
  env["TMPDIR"] = shm_dir;
  ProcessResult r = home_.Run(
      {"file-system", "--user", "alice", "--password", "pw", "get", "/a.csv",
       Local("a.csv")},
      "", env);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(mc::testing::ReadWholeFile(Local("a.csv")), std::string(200000, 'z'));
  EXPECT_EQ(filesIn(shm_dir), std::vector<std::string>{});
  EXPECT_EQ(filesIn(local_), std::vector<std::string>{"a.csv"});
  stdfs::remove_all(shm_dir);
}

// Control-C, SIGTERM, a hang-up (a closed terminal) or SIGQUIT in the
// middle of a download removes the partial file; a parent that ignores
// Control-C (a script's background job) gets the whole download.
TEST_F(FileSystemCmdTest, AnInterruptedGetLeavesNothingBehind) {
  const auto large = LargeContent();
  // Each signal is tried on a small file and on one large enough for ranges. The 0 is no signal
  // but marks the case in which the process is started with Control-C ignored and is then sent
  // SIGINT.
  for (bool ranged : {false, true})
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, 0}) {
    const bool ignored = sig == 0;
    if (ignored) sig = SIGINT;
    // The answer waits, so the download is certainly under way when the
    // signal comes. A large file is read as ranges on several threads.
    const std::string content = ranged ? *large : "late";
    if (ranged) {
      ServeRanges("/a.csv", large, std::chrono::milliseconds(3000));
    } else {
      Answer slow = Answer::Text(200, "late");
      slow.delay = std::chrono::milliseconds(3000);
      ServeFile("/a.csv", "late", slow);
    }

    // The program is started directly because the test needs its process id while it runs; Run
    // returns only when the process has ended.
    std::vector<std::string> args = {MC_BINARY_PATH, "file-system", "--user",
                                     "alice", "--password", "pw", "get",
                                     "/a.csv", Local("a.csv")};
    std::vector<std::string> env_text = {"HOME=" + home_.path(), "QUELLON_COLOR=false",
                                         "QUELLON_HOME=" + home_.path()};
    for (const auto& [k, v] : Env()) env_text.push_back(k + "=" + v);
    // An ignored signal is inherited across exec.
    struct sigaction ignore {}, saved {};
    // The signal is ignored only while the process is started. The test process then gets its own
    // handling back, and the child keeps what it inherited.
    ignore.sa_handler = SIG_IGN;
    if (ignored) ::sigaction(SIGINT, &ignore, &saved);
    // SIGQUIT would leave a core file.
    struct rlimit core {}, no_core {};
    ::getrlimit(RLIMIT_CORE, &core);
    // Only the soft limit becomes 0. The hard limit is kept, because an ordinary process that
    // lowers it cannot raise it again to restore the saved values.
    no_core.rlim_max = core.rlim_max;
    ::setrlimit(RLIMIT_CORE, &no_core);
    const pid_t pid = mc::testing::StartProcess(args, env_text);
    ::setrlimit(RLIMIT_CORE, &core);
    if (ignored) ::sigaction(SIGINT, &saved, nullptr);
    ASSERT_NE(pid, -1);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A first file in the directory means that the download has begun, which is the moment to send
    // the signal. The deadline keeps a process that never starts one from hanging the test.
    while (filesIn(local_).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(filesIn(local_).size(), 1u);
    // So far there is only the temporary file, beside the destination and not yet under its name.
    EXPECT_EQ(filesIn(local_)[0].rfind("tempfile", 0), 0u);
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (ignored) {
      // With the signal ignored the download runs to its end, and the process exits normally with
      // the whole file in place.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(filesIn(local_), std::vector<std::string>{"a.csv"});
      EXPECT_TRUE(mc::testing::ReadWholeFile(Local("a.csv")) == content) << ranged;
      // The next round starts with the wait for a first file, which needs an empty directory.
      stdfs::remove(Local("a.csv"));
      continue;
    }
    // After the clean-up the process still dies of the signal itself rather than exiting with a
    // code, so its parent can see what ended it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(filesIn(local_), std::vector<std::string>{}) << sig << ranged;
  }
}

}  // namespace
}  // namespace mc::commands
