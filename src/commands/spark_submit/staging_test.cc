/*
 * Runs staging against an in-memory HDFS and a fake Ambari, first by calling it directly and then
 * through the real command-line program. FakeHDFS answers the WebHDFS requests of the fixture's
 * gateway and records files and directories, which the tests read back after a run to see what was
 * copied or rolled back. Its failure knobs have to be set before the upload starts, because the
 * request handlers consult them while it runs. UploadCommandTest adds a Livy answer on the same
 * gateway, so the gateway's request log shows both the staging traffic and the submission.
 */
#include "commands/spark_submit/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "frame/platform/io.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "testing/background_process.h"
#include "testing/fake_server.h"
#include "testing/plugin_home.h"
#include "testing/process.h"
#include "util/url.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ReceivedRequest;
using ::testing::MatchesRegex;

// Its length is also used to cut the HDFS path out of a request path:
// "/gateway/default/webhdfs/v1/user/alice" leaves "/user/alice".
constexpr char kV1[] = "/gateway/default/webhdfs/v1";
// The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9, a
// or b.
constexpr char kUUID[] =
    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// Builds the error body WebHDFS sends. Both texts are pasted into the JSON as they are, so they
// must not contain quotes or backslashes.
Answer remoteException(int status, const std::string& exception,
                       const std::string& message) {
  return Answer::JSON(status, R"({"RemoteException":{"exception":")" +
                                  exception + R"(","message":")" + message +
                                  R"("}})");
}

// An in-memory HDFS behind the fake gateway's WebHDFS interface: the four
// operations staging uses, with the two-step CREATE through a "data node"
// path of the same server. A file is never replaced.
class FakeHDFS {
 public:
  // Both handlers keep a pointer to this object, so requests may arrive only while it lives. The
  // URL is copied here because redirects need an absolute target on the same server.
  explicit FakeHDFS(FakeServer& gateway) : url_(gateway.URL()) {
    gateway.OnPrefix("*", kV1, [this](const ReceivedRequest& r) {
      return nameNode(r);
    });
    gateway.OnPrefix("PUT", "/dn", [this](const ReceivedRequest& r) {
      return dataNode(r);
    });
  }

  // Returns a copy made under the lock, so a test can poll it while a request is still being
  // handled, as the interrupt test does.
  std::map<std::string, std::string> Files() const {
    std::lock_guard<std::mutex> lock(mu_);
    return files_;
  }
  std::set<std::string> Dirs() const {
    std::lock_guard<std::mutex> lock(mu_);
    return dirs_;
  }
  // Every path below /user/alice/cli.
  std::vector<std::string> Staged() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    // The trailing slash in the prefix leaves out "/user/alice/cli" itself. MKDIRS records that
    // parent too and a rollback of the run's own directory does not remove it, so counting it
    // would make every "nothing left" check fail.
    for (const auto& d : dirs_) {
      if (d.starts_with("/user/alice/cli/")) out.push_back(d);
    }
    for (const auto& [f, content] : files_) {
      if (f.starts_with("/user/alice/cli/")) out.push_back(f);
    }
    return out;
  }
  // Puts a file in place, as if an earlier run had made it.
  void AddFile(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mu_);
    files_[path] = content;
  }

  // Knobs for failures.
  std::optional<Answer> mkdir_answer;
  // While this is set, DELETE returns it and removes nothing, so the directory is still there for
  // the test to find.
  std::optional<Answer> delete_answer;
  std::string refuse_data_for;  // a file name whose data is refused
  std::string slow_data_for;    // a file name whose data is taken slowly

 private:
  // Gives the first value of the op parameter, or an empty string without one, which matches no
  // operation and so ends in the 400 answer.
  static std::string op(const ReceivedRequest& r) {
    for (const auto& [k, v] : util::ParseQuery(r.raw_query)) {
      if (k == "op") return v.at(0);
    }
    return "";
  }
  // Cuts off the first prefix characters and then undoes the percent-encoding, so the maps are
  // keyed by plain HDFS paths. A path that cannot be decoded becomes "?".
  static std::string hdfsPath(const std::string& raw, size_t prefix) {
    auto path = util::PathUnescape(raw.substr(prefix));
    return path ? *path : "?";
  }

  // Plays the first contact of each WebHDFS operation. The lock is held for the whole call, so
  // looking up a path and changing the maps is one step as seen by other requests and by the
  // tests.
  Answer nameNode(const ReceivedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    std::string path = hdfsPath(r.path, std::string(kV1).size());
    std::string o = op(r);
    if (r.method == "GET" && o == "GETHOMEDIRECTORY") {
      return Answer::JSON(200, R"({"Path":"/user/alice"})");
    }
    if (r.method == "PUT" && o == "MKDIRS") {
      if (mkdir_answer) return *mkdir_answer;
      // Records the directory with all its parents, as MKDIRS does. For "/user/alice/cli/U" it
      // adds that path, then "/user/alice/cli", "/user/alice" and "/user"; cutting at the last
      // slash then leaves an empty string, which ends the loop.
      for (std::string p = path; !p.empty() && p != "/";
           p = p.substr(0, p.rfind('/'))) {
        dirs_.insert(p);
      }
      return Answer::JSON(200, R"({"boolean":true})");
    }
    if (r.method == "PUT" && o == "CREATE") {
      // Two references given the same name in one run would therefore fail with 403 here instead
      // of one copy silently replacing the other.
      if (files_.contains(path)) {
        return remoteException(403, "FileAlreadyExistsException",
                               path + " already exists");
      }
      // This step stores nothing. It sends the client on to "/dn" followed by the original path,
      // and status 307 makes it repeat the PUT there with the file's bytes.
      return Answer::Redirect(307, url_ + "/dn" + r.path + "?op=CREATE");
    }
    if (r.method == "DELETE" && o == "DELETE") {
      if (delete_answer) return *delete_answer;
      bool found = false;
      // Matches the path itself or anything under it. The added slash keeps a delete of "/a/b"
      // from also taking "/a/bc".
      auto below = [&](const std::string& p) {
        return p == path || p.starts_with(path + "/");
      };
      // The assignment inside the predicate both notes that something matched and yields true, so
      // the entry is erased. After both passes found tells whether the path existed, which decides
      // the boolean in the answer.
      std::erase_if(dirs_, [&](const std::string& p) {
        return below(p) && (found = true);
      });
      std::erase_if(files_, [&](const auto& e) {
        return below(e.first) && (found = true);
      });
      return Answer::JSON(200, found ? R"({"boolean":true})"
                                     : R"({"boolean":false})");
    }
    // An operation the fake does not know fails loudly, so a change in what staging sends shows up
    // as a failed test.
    return Answer::Text(400, "unexpected " + r.method + " " + r.Target());
  }

  Answer dataNode(const ReceivedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Both the "/dn" marker and the WebHDFS prefix come off, which gives the same key that
    // nameNode checked.
    std::string path = hdfsPath(r.path, std::string("/dn").size() +
                                            std::string(kV1).size());
    // Refused before anything is stored, so the file never appears in Files(). The slash in front
    // of the name makes it match a whole file name, not the end of a longer one.
    if (!refuse_data_for.empty() && path.ends_with("/" + refuse_data_for)) {
      return remoteException(403, "AccessControlException",
                             "Permission denied");
    }
    // The data is stored before the answer goes out. With slow_data_for a test can thus see the
    // file in place while the client is still waiting.
    files_[path] = r.body;
    // Dropping the first three characters removes "/dn", so the location names the file by its
    // gateway path.
    Answer created = Answer::Redirect(201, url_ + r.path.substr(3));
    if (!slow_data_for.empty() && path.ends_with("/" + slow_data_for)) {
      // The delay is only noted in the answer and not slept here, so mu_ is released and other
      // requests and Files() are not held up.
      created.delay = std::chrono::milliseconds(3000);
    }
    return created;
  }

  std::string url_;
  // Guards files_ and dirs_. It is mutable because the const readers have to lock it too. The
  // knobs are not set under it, which is why they belong before the run.
  mutable std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
};

class StagingTest : public ::testing::Test {
 protected:
  StagingTest() : hdfs_(gateway_) {
    // The expected texts are compared as plain strings, so no colour codes may be mixed into the
    // output.
    frame::SetColorsForTesting(false);
    gateway_.RequireBasicAuth("alice", "pw");
    ambari_.RequireBasicAuth("alice", "pw");
    ambari_.On("GET", "/api/v1/clusters",
               Answer::Text(200, R"({"items":[{"Clusters":{"cluster_name":"c1"}}]})"));
    ambari_.On("GET",
               "/api/v1/clusters/c1/configurations/service_config_versions",
               Answer::Text(200, R"({"items":[{"configurations":[
                   {"type":"core-site",
                    "properties":{"fs.defaultFS":"hdfs://nn:8020"}}]}]})"));
  }

  // An empty home stands for the test's own folder. A test that needs an unknown home directory
  // has to make its Staging itself.
  Staging NewStaging(std::string home = "") {
    return Staging({client_, gateway_.URL(), ambari_.URL()},
                   home.empty() ? local_.path() : home);
  }
  // A local file below the test's folder, with its folders made.
  std::string Local(const std::string& relative, const std::string& content) {
    std::filesystem::path p = std::filesystem::path(local_.path()) / relative;
    std::filesystem::create_directories(p.parent_path());
    // Binary mode writes the bytes unchanged. The temporary stream is closed at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  Error Upload(Staging& staging, FileReferences* refs) {
    return staging.potentiallyUpload(*ui_, true, refs);
  }
  // The HDFS URL staging gives the copy named name.
  std::string URLOf(const Staging& staging, const std::string& name) {
    // Reads the work directory from the staging object, so it gives a useful URL only after the
    // upload has chosen one.
    return "hdfs://nn:8020" + staging.workDir() + "/" + name;
  }

  // The order of these members matters: hdfs_ registers its handlers on gateway_, and ui_ is made
  // from in_ and out_, so each must be declared after what it uses.
  FakeServer gateway_;
  FakeServer ambari_;
  FakeHDFS hdfs_;
  frame::Client client_ = mc::testing::WithCredentials(
      mc::testing::NewTestClient(), {"alice", "pw"});
  mc::testing::ScopedTempDir local_;
  frame::StringReader in_{""};
  frame::StringWriter out_;
  std::unique_ptr<frame::UI> ui_ = frame::NewUI(in_, out_);
};

TEST_F(StagingTest, WithoutUploadNothingIsSentOrChanged) {
  // The braces fill the members in declaration order: file, jars, pyFiles, files, archives. The
  // test creates neither file, so an attempt to read them could not pass unnoticed.
  FileReferences refs{"app.py", {"a.jar"}, {}, {}, {}};
  Staging staging = NewStaging();
  EXPECT_FALSE(staging.potentiallyUpload(*ui_, false, &refs));
  EXPECT_EQ(refs.file, "app.py");
  EXPECT_EQ(refs.jars, std::vector<std::string>{"a.jar"});
  // Covers both the making of the Staging object and the call with upload off, since the counts
  // start with the fixture.
  EXPECT_EQ(gateway_.RequestCount() + ambari_.RequestCount(), 0u);
}

TEST_F(StagingTest, CopiesEveryFileByteForByteAndSubmitsTheirHDFSURLs) {
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. The line break bytes and 0xff would show any text conversion on the way.
  const std::string binary("\x00\x01\xff\r\n\x1a zip", 10);
  FileReferences refs;
  refs.file = Local("app.py", "print('hi')\n");
  refs.archives = {Local("env.zip", binary)};
  refs.files = {Local("data/data.csv", "a,b\n1,2\n"), Local("empty.txt", "")};
  refs.jars = {Local("lib/dep.jar", "jar")};
  refs.pyFiles = {Local("util.py", "x = 1\n")};

  Staging staging = NewStaging();
  Error err = Upload(staging, &refs);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_THAT(staging.workDir(),
              MatchesRegex(std::string("/user/alice/cli/") + kUUID));
  // A successful upload says nothing to the user; messages appear only on failure.
  EXPECT_EQ(out_.str(), "");

  EXPECT_EQ(refs.file, URLOf(staging, "app.py"));
  EXPECT_EQ(refs.archives, std::vector<std::string>{URLOf(staging, "env.zip")});
  EXPECT_EQ(refs.files, (std::vector<std::string>{URLOf(staging, "data.csv"),
                                                   URLOf(staging, "empty.txt")}));
  EXPECT_EQ(refs.jars, std::vector<std::string>{URLOf(staging, "dep.jar")});
  EXPECT_EQ(refs.pyFiles, std::vector<std::string>{URLOf(staging, "util.py")});

  const std::string dir = staging.workDir() + "/";
  EXPECT_EQ(hdfs_.Files(),
            (std::map<std::string, std::string>{
                {dir + "app.py", "print('hi')\n"},
                {dir + "env.zip", binary},
                {dir + "data.csv", "a,b\n1,2\n"},
                {dir + "empty.txt", ""},
                {dir + "dep.jar", "jar"},
                {dir + "util.py", "x = 1\n"}}));

  // FILE first, then archives, files, jars and pyFiles.
  std::vector<std::string> created;
  for (const auto& r : gateway_.Requests()) {
    // Every copy reaches the gateway twice with this query, once at the WebHDFS path and once
    // below "/dn". The prefix test keeps the first request only, so each file is counted once.
    if (r.raw_query == "op=CREATE" && r.path.starts_with(kV1)) {
      created.push_back(r.path.substr(r.path.rfind('/') + 1));
    }
  }
  EXPECT_EQ(created, (std::vector<std::string>{"app.py", "env.zip", "data.csv",
                                               "empty.txt", "dep.jar",
                                               "util.py"}));
}

TEST_F(StagingTest, SameNamesFromOtherFoldersGetNumberedNames) {
  FileReferences refs;
  refs.file = Local("a/job.py", "a");
  refs.pyFiles = {Local("b/job.py", "b"), Local("c/job.py", "c")};
  Staging staging = NewStaging();
  ASSERT_FALSE(Upload(staging, &refs));
  EXPECT_EQ(refs.file, URLOf(staging, "job.py"));
  EXPECT_EQ(refs.pyFiles,
            (std::vector<std::string>{URLOf(staging, "1_job.py"),
                                      URLOf(staging, "2_job.py")}));
  const std::string dir = staging.workDir() + "/";
  EXPECT_EQ(hdfs_.Files(), (std::map<std::string, std::string>{
                               {dir + "job.py", "a"},
                               {dir + "1_job.py", "b"},
                               {dir + "2_job.py", "c"}}));
}

TEST_F(StagingTest, ANumberedNameNeverTakesTheNameOfAnotherFile) {
  // Two names are in use when the second job.py comes, so it would be
  // 2_job.py, the name of a real file of the same run.
  FileReferences refs;
  refs.file = Local("x/2_job.py", "real");
  refs.pyFiles = {Local("a/job.py", "a"), Local("b/job.py", "b")};
  Staging staging = NewStaging();
  Error err = Upload(staging, &refs);
  ASSERT_FALSE(err) << err.Text();
  // a/job.py still gets the plain name, as only 2_job.py is taken by then. For b/job.py the number
  // 2 is skipped and 3 is used; without that skip, the fake would refuse the second CREATE of
  // 2_job.py.
  EXPECT_EQ(refs.pyFiles,
            (std::vector<std::string>{URLOf(staging, "job.py"),
                                      URLOf(staging, "3_job.py")}));
  const std::string dir = staging.workDir() + "/";
  EXPECT_EQ(hdfs_.Files(), (std::map<std::string, std::string>{
                               {dir + "2_job.py", "real"},
                               {dir + "job.py", "a"},
                               {dir + "3_job.py", "b"}}));
}

TEST_F(StagingTest, ATildeReferenceIsFoundBelowTheHomeDirectory) {
  mc::testing::ScopedTempDir home;
  std::filesystem::create_directories(home.path() + "/jobs");
  std::ofstream(home.path() + "/jobs/job.py") << "home";
  FileReferences refs;
  // Both references lead to the same local file, one by way of "..", the other with no slash after
  // the tilde.
  refs.file = "~/jobs/../jobs/job.py";
  refs.files = {"~jobs/job.py"};  // what follows "~" is joined all the same
  Staging staging = NewStaging(home.path());
  Error err = Upload(staging, &refs);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(refs.file, URLOf(staging, "job.py"));
  EXPECT_EQ(hdfs_.Files().at(staging.workDir() + "/job.py"), "home");
  // Naming one local file twice copies it twice, the second time under a numbered name.
  EXPECT_EQ(refs.files, std::vector<std::string>{URLOf(staging, "1_job.py")});
}

TEST_F(StagingTest, AFailedReferenceRemovesTheWholeWorkDirectory) {
  // Each case pairs one bad reference with the text expected after the common prefix. The Windows
  // path counts as a URI because its drive letter reads like a scheme, and "%zz.csv" gets the same
  // message although its percent escape is invalid.
  struct {
    std::string ref;
    std::string want;
  } cases[] = {
      {"", "No value provided for file reference"},
      {"missing/data.csv",
       "Input provided is not a local file 'missing/data.csv': No such file "
       "or directory"},
      {"hdfs://nn:8020/user/alice/data.csv",
       "Input provided seems to be a URI: hdfs://nn:8020/user/alice/data.csv. "
       "Mixing local and remote file references is not supported."},
      {"file:///no/such/data.csv",
       "Input provided is a file URI which is not supported for local files: "
       "file:///no/such/data.csv"},
      {"C:\\data\\data.csv",
       "Input provided seems to be a URI: C:\\data\\data.csv. Mixing local "
       "and remote file references is not supported."},
      {"data.csv?version=2",
       "Input provided seems to be a URI: data.csv?version=2. Mixing local "
       "and remote file references is not supported."},
      {"data.csv#frag",
       "Input provided seems to be a URI: data.csv#frag. Mixing local and "
       "remote file references is not supported."},
      {"%zz.csv",
       "Input provided seems to be a URI: %zz.csv. Mixing local and remote "
       "file references is not supported."},
  };
  std::string app = Local("app.py", "app");
  std::string jar = Local("dep.jar", "jar");
  std::set<std::string> dirs;
  for (const auto& c : cases) {
    // The output buffer is shared by all cases, so it is emptied to compare the text of one run
    // alone.
    out_.clear();
    // The failing reference is the last list's, after FILE and a jar were
    // copied.
    FileReferences refs{app, {jar}, {c.ref}, {}, {}};
    const FileReferences before = refs;
    Staging staging = NewStaging();
    Error err = Upload(staging, &refs);
    EXPECT_EQ(err.Text(), "One of the files failed to upload: " + c.want)
        << c.ref;
    // The user sees just this general notice during staging. The cause travels in the returned
    // error, which the caller prints.
    EXPECT_EQ(out_.str(), "FAILED\nAn error occurred while trying to upload\n\n");
    EXPECT_EQ(refs.file, before.file);
    EXPECT_EQ(refs.jars, before.jars);
    EXPECT_EQ(refs.pyFiles, before.pyFiles);
    // One fake HDFS serves all cases, so anything a rollback left behind would show here and in
    // the cases after it.
    EXPECT_THAT(hdfs_.Staged(), ::testing::IsEmpty()) << c.ref;
    dirs.insert(staging.workDir());
  }
  // Every run made a directory of its own.
  EXPECT_EQ(dirs.size(), std::size(cases));
}

TEST_F(StagingTest, ATildeWithoutAHomeDirectoryFailsAndRollsBack) {
  FileReferences refs{Local("app.py", "app"), {}, {}, {"~/data.csv"}, {}};
  // Made directly because NewStaging would replace the empty home by the test's folder.
  Staging staging({client_, gateway_.URL(), ambari_.URL()}, "");
  Error err = Upload(staging, &refs);
  EXPECT_EQ(err.Text(),
            "One of the files failed to upload: Unable to resolve "
            "'~/data.csv': the home directory of the current user is not "
            "known");
  EXPECT_THAT(hdfs_.Staged(), ::testing::IsEmpty());
}

TEST_F(StagingTest, FailedWritesAndUnreadableFilesRollBackToo) {
  // Local makes files, so a file is created for the sake of its folder and its name is then cut
  // off, leaving the path of "adir".
  std::string dir = Local("adir/keep.txt", "");
  dir = dir.substr(0, dir.rfind('/'));
  FileReferences refs{Local("app.py", "app"), {}, {}, {Local("secret.csv", "x")}, {}};
  // FILE is copied first and succeeds. The data of secret.csv is then refused at the second step
  // of its CREATE, so the rollback has a real copy to remove.
  hdfs_.refuse_data_for = "secret.csv";
  Staging staging = NewStaging();
  Error err = Upload(staging, &refs);
  EXPECT_THAT(err.Text(),
              ::testing::StartsWith("One of the files failed to upload: "
                                    "Unable to write file: Cannot write HDFS "
                                    "file '"));
  EXPECT_THAT(hdfs_.Staged(), ::testing::IsEmpty());

  // A folder passes the lookup and fails once its bytes are read.
  FileReferences folder{Local("app.py", "app"), {}, {}, {dir}, {}};
  // A Staging serves one run, as it holds that run's directory and used names. The refusal is
  // still set but matches no file of this second run.
  Staging second = NewStaging();
  err = Upload(second, &folder);
  EXPECT_THAT(err.Text(),
              ::testing::StartsWith("One of the files failed to upload: "));
  EXPECT_THAT(hdfs_.Staged(), ::testing::IsEmpty());
}

TEST_F(StagingTest, AFailedRollbackIsReportedWithTheFirstError) {
  // DELETE can fail in two ways: a normal answer that says false, and an exception. An empty
  // cleanup means that the test demands some text after the prefix without fixing its wording.
  struct {
    Answer answer;
    std::string cleanup;
  } cases[] = {
      {Answer::JSON(200, R"({"boolean":false})"),
       "Cannot delete HDFS directory %s"},
      {remoteException(403, "AccessControlException", "Permission denied"),
       ""},
  };
  for (const auto& c : cases) {
    hdfs_.delete_answer = c.answer;
    FileReferences refs{Local("app.py", "app"), {}, {}, {"missing.csv"}, {}};
    Staging staging = NewStaging();
    Error err = Upload(staging, &refs);
    const std::string first =
        "One of the files failed to upload: Input provided is not a local "
        "file 'missing.csv': No such file or directory\n\nAlso, unable to "
        "cleanup work directory: ";
    ASSERT_THAT(err.Text(), ::testing::StartsWith(first));
    if (!c.cleanup.empty()) {
      // The work directory is random, so the expected text can be completed only after the run.
      EXPECT_EQ(err.Text(),
                first + util::Format(c.cleanup, staging.workDir()));
    } else {
      EXPECT_GT(err.Text().size(), first.size());
    }
    // The directory stays where it was.
    EXPECT_TRUE(hdfs_.Dirs().contains(staging.workDir()));
  }
}

TEST_F(StagingTest, FailuresBeforeTheCopiesLeaveNothingToRemove) {
  // The same references serve all three blocks, because a failed upload leaves them unchanged.
  FileReferences refs{Local("app.py", "app"), {}, {}, {}, {}};
  {
    // A 200 answer that says false counts as a failure as well. The error names the work
    // directory, so workDir() is already set although nothing was made.
    hdfs_.mkdir_answer = Answer::JSON(200, R"({"boolean":false})");
    Staging staging = NewStaging();
    Error err = Upload(staging, &refs);
    EXPECT_EQ(err.Text(), "Unable to create working directory " +
                              staging.workDir() + " in HDFS");
  }
  {
    hdfs_.mkdir_answer =
        remoteException(403, "AccessControlException", "Permission denied");
    Staging staging = NewStaging();
    Error err = Upload(staging, &refs);
    EXPECT_THAT(err.Text(),
                ::testing::StartsWith("Unable to create working directory " +
                                      staging.workDir() + " in HDFS: "));
  }
  {
    // Ambari now rejects the credentials. The empty work directory shows that the run ends before
    // it has picked one, so the MKDIRS answer still set above plays no part.
    ambari_.On("GET", "/api/v1/clusters", Answer::Text(403, ""));
    Staging staging = NewStaging();
    Error err = Upload(staging, &refs);
    EXPECT_EQ(err.Text(),
              "Server call failed. Credentials provided are not correct.");
    EXPECT_EQ(staging.workDir(), "");
  }
  EXPECT_TRUE(hdfs_.Files().empty());
  // A rollback here would target a directory that was never made, so no block may have sent a
  // DELETE.
  for (const auto& r : gateway_.Requests()) {
    EXPECT_NE(r.method, "DELETE") << r.Target();
  }
}

// Collects the debug trace in one string. A message without a closing line break gets one, so "a"
// and "a\n" are both stored as "a\n" and the next message starts on a line of its own. Writing and
// reading share a lock.
class TraceRecorder : public frame::Printer {
 public:
  void Write(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_ += message;
    if (message.empty() || message.back() != '\n') text_ += '\n';
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

TEST_F(StagingTest, TracesHowEachReferenceWasJudged) {
  // Shared with the logger, so the text can still be read after the logger has been replaced.
  auto recorder = std::make_shared<TraceRecorder>();
  frame::SetLogger(recorder);
  FileReferences refs{Local("app.py", "app"), {}, {}, {"file:///x.py"}, {}};
  Staging staging = NewStaging();
  Error err = Upload(staging, &refs);
  // The logger is global to the process. It is put back before the first assertion, because a
  // failing ASSERT leaves the test at once and later tests would otherwise go on writing to the
  // recorder.
  frame::SetLogger(frame::NewLogger(""));
  ASSERT_TRUE(err);

  const std::string trace = recorder->text();
  EXPECT_THAT(trace, ::testing::HasSubstr(
                         "\n\nFile: \"" + refs.file + "\"\nFileInfo: "));
  EXPECT_THAT(trace, ::testing::HasSubstr(
                         "File was found, proceeding to upload attempt\n"));
  // Shows the order of judgement: the reference is looked up as a local path first, and only when
  // that fails is it parsed as a URL, whose scheme then decides the message.
  EXPECT_THAT(trace, ::testing::HasSubstr(
                         "\n\nFile: \"file:///x.py\"\n"
                         "File is not a local file reference: stat "
                         "file:///x.py: No such file or directory\n"
                         "URL: &url.URL{Scheme:\"file\", Opaque:\"\", "
                         "Host:\"\", Path:\"/x.py\", RawQuery:\"\", "
                         "Fragment:\"\"}\n"
                         "File URI is not supported\n"));
}

// spark-submit --upload as the user runs it, against a fake gateway (WebHDFS
// and Livy) and a fake Ambari on ports of their own.
class UploadCommandTest : public StagingTest {
 protected:
  UploadCommandTest() {
    // The store sends the program to the two fake servers by their ports on the local machine,
    // since the program takes its endpoint from there and not from the test's objects.
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":)" +
                   std::to_string(gateway_.port()) + R"(,"ambariPort":)" +
                   std::to_string(ambari_.port()) + "}");
    // The batch already carries an application ID, so the command reports at once and does not
    // enter its waiting loop.
    gateway_.On("POST", "/gateway/default/livy/v1/batches",
                Answer::JSON(201, R"({"id":7,"state":"running",)"
                                  R"("appId":"application_1_0007"})"));
  }
  mc::testing::ProcessResult Submit(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"spark-submit", "--user", "alice",
                                    "--password", "pw", "--upload"};
    all.insert(all.end(), args.begin(), args.end());
    // The fake servers use certificates from the tests' own authority, and this variable makes the
    // program accept them.
    return home_.Run(all, "",
                     {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()}});
  }
  // Staging as faked here uses GET, PUT and DELETE, so a POST on the gateway is a batch sent to
  // Livy. The request log covers all runs of one test, not just the latest.
  std::vector<nlohmann::json> Submissions() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : gateway_.Requests()) {
      if (r.method == "POST") out.push_back(nlohmann::json::parse(r.body));
    }
    return out;
  }

  mc::testing::PluginHome home_;
};

TEST_F(UploadCommandTest, SubmitsTheCopiesAndShowsHowToRepeatWithoutUpload) {
  std::string app = Local("app.py", "print('hi')\n");
  std::string data = Local("in/data.csv", "a,b\n");
  auto r = Submit({"--files", data, app});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  auto files = hdfs_.Files();
  ASSERT_EQ(files.size(), 2u);
  // Both copies lie in the same directory, so the first key is as good as the other. The size
  // check above must stop the test before this if the map is empty.
  std::string dir = files.begin()->first.substr(
      0, files.begin()->first.rfind('/'));
  EXPECT_THAT(dir, MatchesRegex(std::string("/user/alice/cli/") + kUUID));
  EXPECT_EQ(files[dir + "/app.py"], "print('hi')\n");
  EXPECT_EQ(files[dir + "/data.csv"], "a,b\n");

  const std::string app_url = "hdfs://nn:8020" + dir + "/app.py";
  const std::string data_url = "hdfs://nn:8020" + dir + "/data.csv";
  auto submissions = Submissions();
  ASSERT_EQ(submissions.size(), 1u);
  // Comparing the whole object also shows that options the user did not give are not sent.
  EXPECT_EQ(submissions[0],
            nlohmann::json({{"file", app_url}, {"files", {data_url}}}));
  // The repeated command names the copies, drops --upload and hides the password. Of the two
  // spaces before FILE, one ends the --files argument and the other follows the empty list of
  // --conf pairs.
  EXPECT_THAT(r.out, ::testing::HasSubstr(
                         "If you would like to repeat this request without "
                         "re-uploading your files again, please use:\n\n\n"
                         "qln mc spark-submit --user alice --password <YOUR "
                         "PASSWORD HERE> --files " +
                         data_url + "  " + app_url + "\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("Application ID 'application_1_0007'"));

  // A second run stages into a directory of its own.
  ASSERT_EQ(Submit({app}).exit_code, 0);
  std::set<std::string> dirs;
  for (const auto& [path, content] : hdfs_.Files()) {
    dirs.insert(path.substr(0, path.rfind('/')));
  }
  EXPECT_EQ(dirs.size(), 2u);
}

// An interrupt while the files are staged removes the work directory, as a
// failed copy does, and the process ends by the signal; nothing is
// submitted.
TEST_F(UploadCommandTest, AnInterruptDuringStagingRollsBack) {
  // FILE is copied first, so holding back its answer stops the run before data.csv is touched.
  hdfs_.slow_data_for = "app.py";
  std::string app = Local("app.py", "print('hi')\n");
  std::string data = Local("data.csv", "a,b\n");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    std::vector<std::string> args = {MC_BINARY_PATH, "spark-submit", "--user",
                                     "alice", "--password", "pw", "--upload",
                                     "--files", data, app};
    const std::vector<std::string> env =
        mc::testing::PluginEnvironment(home_.path());
    // The process is started without waiting for it, as the test needs its ID to send the signal
    // while it runs.
    const pid_t pid = mc::testing::StartProcess(args, env);
    ASSERT_NE(pid, -1);
    // The data of app.py has arrived and its answer waits: the run is in
    // the middle of staging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Relies on the previous round's rollback: an app.py left over from it would make this true
    // before the new process has sent anything.
    auto staged = [&] {
      for (const auto& [path, content] : hdfs_.Files()) {
        if (path.ends_with("/app.py")) return true;
      }
      return false;
    };
    while (!staged() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without this stop, a run that never got to staging would be signalled too early and the
    // checks below would prove nothing.
    ASSERT_TRUE(staged());
    ::kill(pid, sig);
    int status = 0;
    // Once this returns the process is gone and sends nothing more, so the state of the fake HDFS
    // is final.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must end by the signal itself and not by a normal exit after its cleanup, so
    // that a calling shell can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_THAT(hdfs_.Staged(), ::testing::IsEmpty()) << sig;
    EXPECT_TRUE(Submissions().empty());
    bool deleted = false;
    for (const auto& r : gateway_.Requests()) {
      deleted = deleted || (r.method == "DELETE" &&
                            r.raw_query.find("recursive=true") != std::string::npos);
    }
    EXPECT_TRUE(deleted);
  }
}

TEST_F(UploadCommandTest, AFailedCopySubmitsNothingAndLeavesNothingInHDFS) {
  std::string app = Local("app.py", "app");
  auto r = Submit({"--pyFiles", "hdfs://nn:8020/lib/dep.py", app});
  EXPECT_EQ(r.exit_code, 1);
  // The first block comes from staging while it runs, the second from the error the command
  // returns, with its "Upload Failed: " prefix.
  EXPECT_EQ(r.out,
            "FAILED\nAn error occurred while trying to upload\n\n"
            "FAILED\nUpload Failed: One of the files failed to upload: Input "
            "provided seems to be a URI: hdfs://nn:8020/lib/dep.py. Mixing "
            "local and remote file references is not supported.\n\n");
  EXPECT_TRUE(Submissions().empty());
  EXPECT_THAT(hdfs_.Staged(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace mc::commands
