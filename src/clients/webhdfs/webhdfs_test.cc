#include "clients/webhdfs/webhdfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "frame/http/header.h"
#include "testing/fake_server.h"
#include "testing/process.h"

namespace mc::clients {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ReceivedRequest;

constexpr char kV1[] = "/gateway/default/webhdfs/v1";

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class HDFSTest : public ::testing::Test {
 protected:
  HDFSTest()
      : client_(mc::testing::WithCredentials(mc::testing::NewTestClient(),
                                             {"alice", "s3cret"})),
        hdfs_(HDFSApi({server_.URL()}, client_)) {
    server_.RequireBasicAuth("alice", "s3cret");
  }

  std::string Path(const std::string& hdfs_path) { return kV1 + hdfs_path; }

  // Routes GETFILESTATUS and OPEN of one path (the two share it, told
  // apart by "op").
  void ServeFile(const std::string& hdfs_path, Answer status, Answer open) {
    server_.On("GET", Path(hdfs_path),
               [status, open](const ReceivedRequest& r) {
                 return r.raw_query == "op=OPEN" ? open : status;
               });
  }
  static Answer FileStatus(const std::string& type, int64_t length) {
    return Answer::JSON(200, R"({"FileStatus":{"type":")" + type +
                                 R"(","length":)" + std::to_string(length) +
                                 "}}");
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.method + " " + r.Target());
    return out;
  }

  FakeServer server_;
  frame::Client client_;
  HDFS hdfs_;
  mc::testing::ScopedTempDir tmp_;
};

TEST(ParseExceptionTest, MapsEachKnownExceptionAndNothingElse) {
  const struct {
    const char* exception;
    const char* message;
  } cases[] = {
      {"SecurityException", "Unauthorized"},
      {"FileNotFoundException", "File not found"},
      {"AccessControlException", "Permission denied"},
      {"IllegalArgumentException", "Invalid arguments"},
      {"FileAlreadyExistsException", "File already exists"},
      {"PathIsNotEmptyDirectoryException", "Directory is not empty"},
      {"", "Unknown"},
      {"filenotfoundexception", "Unknown"},
      {"java.io.FileNotFoundException", "Unknown"},
      {"StandbyException", "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseException(c.exception), c.message) << c.exception;
  }
}

// Each REST operation wraps both kinds of failure in its own message.
TEST_F(HDFSTest, EveryOperationWrapsServerExceptionsAndResponseErrors) {
  using Call = std::function<Error(HDFS&)>;
  const struct {
    const char* method;
    const char* path;
    Call call;
    const char* prefix;
  } ops[] = {
      {"PUT", "/d", [](HDFS& h) { auto r = h.Mkdir("/d"); return r ? Error() : r.error(); },
       "Cannot create HDFS directory '/d': "},
      {"GET", "/d", [](HDFS& h) { auto r = h.ReadDir("/d"); return r ? Error() : r.error(); },
       "Cannot read HDFS directory '/d': "},
      {"GET", "", [](HDFS& h) { auto r = h.HomeDir(); return r ? Error() : r.error(); },
       "Cannot get HDFS home directory: "},
      {"GET", "/f", [](HDFS& h) { auto r = h.Status("/f"); return r ? Error() : r.error(); },
       "Cannot get HDFS status '/f': "},
      {"DELETE", "/f",
       [](HDFS& h) { auto r = h.Delete("/f", true); return r ? Error() : r.error(); },
       "Cannot delete HDFS file/directory '/f': "},
      {"PUT", "/f",
       [](HDFS& h) { auto r = h.Rename("/f", "/g"); return r ? Error() : r.error(); },
       "Cannot rename '/f' to '/g' : "},
  };
  const struct {
    Answer answer;
    const char* cause;
  } answers[] = {
      {Answer::JSON(404, R"({"RemoteException":{"exception":"FileNotFoundException",)"
                         R"("javaClassName":"java.io.FileNotFoundException","message":"x"}})"),
       "File not found"},
      {Answer::JSON(403, R"({"RemoteException":{"exception":"AccessControlException"}})"),
       "Permission denied"},
      {Answer::JSON(500, R"({"RemoteException":{"exception":"RetriableException"}})"),
       "Unknown"},
      // Knox's own refusal comes without a body.
      {Answer::Text(401, ""),
       "Error response from server. Status code: 401; message: "},
      {Answer::Text(502, "<html>bad gateway</html>"),
       "Error response from server. Status code: 502; message: "
       "<html>bad gateway</html>"},
      {Answer::JSON(200, ""), "empty response body"},
  };
  for (const auto& op : ops) {
    for (const auto& a : answers) {
      server_.On(op.method, Path(op.path), a.answer);
      Error e = op.call(hdfs_);
      EXPECT_EQ(e.Text(), std::string(op.prefix) + a.cause);
    }
  }
}

TEST_F(HDFSTest, UnauthorizedWithAnEmptyBodyEndsWithTheBareMessageLabel) {
  FakeServer other;
  other.RequireBasicAuth("alice", "right");
  HDFS h = HDFSApi({other.URL()}, client_);
  auto r = h.HomeDir();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "Cannot get HDFS home directory: Error response from server. "
            "Status code: 401; message: ");
}

TEST_F(HDFSTest, DecodesTheServersAnswers) {
  // The sample file holds the answer inside its variants; take the first.
  auto sample = nlohmann::json::parse(mc::testing::ReadWholeFile(
      std::string(MC_SOURCE_DIR) + "/testdata/api-samples/webhdfs-liststatus.json"));
  server_.On("GET", Path("/user/alice"),
             Answer::JSON(200, sample["variants"][0]["body"].dump()));
  auto list = hdfs_.ReadDir("/user/alice");
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].PathSuffix, "a.patch");
  EXPECT_EQ((*list)[0].Length, 24930);
  EXPECT_EQ((*list)[0].Permission, "644");
  EXPECT_EQ((*list)[0].FileID, 16388);
  EXPECT_EQ((*list)[1].Type, "DIRECTORY");
  EXPECT_EQ((*list)[1].ModificationTime, 1320895981256);

  server_.On("GET", kV1, Answer::JSON(200, R"({"path":"/user/alice"})"));
  EXPECT_EQ(*hdfs_.HomeDir(), "/user/alice");  // any letter case
  server_.On("GET", kV1, Answer::JSON(200, R"({"other":1})"));
  EXPECT_EQ(*hdfs_.HomeDir(), "");

  server_.On("DELETE", Path("/f"), Answer::JSON(200, R"({"boolean":false})"));
  auto deleted = hdfs_.Delete("/f", false);
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);

  server_.On("GET", Path("/d"), FileStatus("DIRECTORY", 0));
  server_.On("GET", Path("/f"), FileStatus("FILE", 3));
  EXPECT_TRUE(*hdfs_.IsDir("/d"));
  EXPECT_FALSE(*hdfs_.IsDir("/f"));
  EXPECT_EQ(hdfs_.IsDir("/missing").error().Text(),
            "Cannot get HDFS status '/missing': Error response from server. "
            "Status code: 404; message: no route");
}

TEST_F(HDFSTest, SendsMethodsQueriesAndCredentials) {
  server_.On("*", Path("/a/b"), Answer::JSON(200, R"({"boolean":true})"));
  ASSERT_TRUE(*hdfs_.Mkdir("/a/b"));
  ASSERT_TRUE(*hdfs_.Delete("/a/b", false));
  ASSERT_TRUE(*hdfs_.Delete("/a/b", true));
  ASSERT_TRUE(*hdfs_.Rename("/a/b", "/c/d e"));
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{
                "PUT /gateway/default/webhdfs/v1/a/b?op=MKDIRS",
                "DELETE /gateway/default/webhdfs/v1/a/b?op=DELETE&recursive=false",
                "DELETE /gateway/default/webhdfs/v1/a/b?op=DELETE&recursive=true",
                "PUT /gateway/default/webhdfs/v1/a/b?destination=%2Fc%2Fd+e&op=RENAME",
            }));
  for (const auto& r : server_.Requests()) {
    EXPECT_EQ(r.Header("Authorization"),
              frame::BasicAuthValue("alice", "s3cret"));
    EXPECT_EQ(r.body, "");
  }
}

// Characters that mean something in a URL stay part of the path.
TEST_F(HDFSTest, PathsAreEscapedSegmentBySegment) {
  server_.On("*", Path("/we%20ird/a%3Fop%3DDELETE%23x/100%25/%C3%A9"),
             Answer::JSON(200, R"({"boolean":true})"));
  auto r = hdfs_.Mkdir("/we ird/a?op=DELETE#x/100%/\xC3\xA9");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "PUT /gateway/default/webhdfs/v1/we%20ird/"
                           "a%3Fop%3DDELETE%23x/100%25/%C3%A9?op=MKDIRS"}));
}

TEST_F(HDFSTest, ReadFileOfADirectorySendsNoDownloadAndLeavesNoFile) {
  ServeFile("/user/alice/d", FileStatus("DIRECTORY", 0), Answer::Text(200, "x"));
  auto r = hdfs_.ReadFile("/user/alice/d", {tmp_.path()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "Cannot read HDFS file '/user/alice/d': path is a directory");
  for (const auto& t : Targets()) EXPECT_EQ(t.find("op=OPEN"), std::string::npos) << t;
  EXPECT_TRUE(filesIn(tmp_.path()).empty());
}

TEST_F(HDFSTest, ReadFileFailuresLeaveNoTemporaryFile) {
  const struct {
    Answer open;
    const char* cause;
  } cases[] = {
      {Answer::JSON(404, R"({"RemoteException":{"exception":"FileNotFoundException"}})"),
       "Cannot read HDFS file '/f': File not found"},
      {Answer::Text(500, "Internal error"), "Cannot read HDFS file '/f': Unknown"},
      {Answer::Text(403, ""), "Cannot read HDFS file '/f': Unknown"},
  };
  for (const auto& c : cases) {
    ServeFile("/f", FileStatus("FILE", 10), c.open);
    auto r = hdfs_.ReadFile("/f", {tmp_.path()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.cause);
    EXPECT_TRUE(filesIn(tmp_.path()).empty());
  }

  // A connection dropped in the middle of the body.
  Answer cut = Answer::Text(200, std::string(100000, 'x'));
  cut.drop_after = 5000;
  ServeFile("/f", FileStatus("FILE", 100000), cut);
  auto r = hdfs_.ReadFile("/f", {tmp_.path()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("Unable to copy file: ", 0), 0u)
      << r.error().Text();
  EXPECT_TRUE(filesIn(tmp_.path()).empty());

  // The temporary folder cannot take the file.
  auto nowhere = hdfs_.ReadFile("/f", {tmp_.path() + "/missing"});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().Text().rfind(
                "Unable to create temporary file for holding a value: open " +
                    tmp_.path() + "/missing/tempfile",
                0),
            0u)
      << nowhere.error().Text();
}

TEST_F(HDFSTest, ReadFileFollowsTheRedirectIntoAnOwnerOnlyTemporaryFile) {
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 % 251);
  ServeFile("/user/alice/a.bin", FileStatus("FILE", int64_t(content.size())),
            Answer::Redirect(307, server_.URL() + "/data/a.bin?token=1"));
  server_.On("GET", "/data/a.bin", Answer::Text(200, content));

  setenv("TMPDIR", tmp_.path().c_str(), 1);
  auto r = hdfs_.ReadFile("/user/alice/a.bin");
  unsetenv("TMPDIR");
  ASSERT_TRUE(r) << r.error().Text();
  const std::string path = r->path();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp_.path());
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("tempfile", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(::lseek(r->fd(), 0, SEEK_CUR), off_t(content.size()));
  EXPECT_EQ(mc::testing::ReadWholeFile(path), content);

  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].Target(), "/gateway/default/webhdfs/v1/user/alice/a.bin?op=OPEN");
  EXPECT_EQ(reqs[2].Target(), "/data/a.bin?token=1");
  // Sent without the REST client's JSON headers, credentials on the same host.
  EXPECT_EQ(reqs[1].Header("Accept"), "");
  EXPECT_EQ(reqs[2].Header("Authorization"), frame::BasicAuthValue("alice", "s3cret"));

  // The caller owns the file: it goes with the object.
  r = Error::Failed("dropped");
  EXPECT_TRUE(filesIn(tmp_.path()).empty());
}

TEST_F(HDFSTest, ReadFileSendsNoCredentialsToAnotherHost) {
  FakeServer data_node;  // "localhost", not the gateway's "127.0.0.1"
  std::string url = data_node.URL();
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  data_node.On("GET", "/data/f", Answer::Text(200, "payload"));
  ServeFile("/f", FileStatus("FILE", 7), Answer::Redirect(307, url + "/data/f"));
  auto r = hdfs_.ReadFile("/f", {tmp_.path()});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(mc::testing::ReadWholeFile(r->path()), "payload");
  ASSERT_EQ(data_node.RequestCount(), 1u);
  EXPECT_EQ(data_node.Requests()[0].Header("Authorization"), "");
}

class WriteFileTest : public HDFSTest {
 protected:
  LocalFile File(std::string content) {
    return LocalFile("data.csv",
                     std::make_unique<frame::StringReader>(std::move(content)));
  }
};

TEST_F(WriteFileTest, CreatesInTwoStepsAndReturnsTheNewLocation) {
  std::string content(1 << 20, 'q');
  server_.On("PUT", Path("/user/alice/data.csv"),
             Answer::Redirect(307, server_.URL() + "/dn/data.csv?op=CREATE&b=2&a=1"));
  server_.On("PUT", "/dn/data.csv", [&](const ReceivedRequest&) {
    Answer a = Answer::Redirect(201, "/gateway/default/webhdfs/v1/user/alice/data.csv");
    return a;
  });
  LocalFile f = File(content);
  auto r = hdfs_.WriteFile("/user/alice/data.csv", f);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(*r, server_.URL() + "/gateway/default/webhdfs/v1/user/alice/data.csv");
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Target(), "/gateway/default/webhdfs/v1/user/alice/data.csv?op=CREATE");
  EXPECT_EQ(reqs[0].body, "");
  // The Location is used as it came, query order included.
  EXPECT_EQ(reqs[1].Target(), "/dn/data.csv?op=CREATE&b=2&a=1");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(reqs[1].Header("Authorization"), frame::BasicAuthValue("alice", "s3cret"));
  EXPECT_EQ(reqs[1].Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(reqs[1].body, content);
}

TEST_F(WriteFileTest, FailuresNameTheLocalFile) {
  const struct {
    const char* label;
    Answer create;
    std::optional<Answer> data;
    const char* message;
    size_t requests;
  } cases[] = {
      {"no redirect", Answer::Redirect(201, "/x"), std::nullopt,
       "Cannot write HDFS file 'data.csv': Create failed", 1},
      {"200", Answer::JSON(200, "{}"), std::nullopt,
       "Cannot write HDFS file 'data.csv': Create failed", 1},
      {"no location", Answer::Text(307, ""), std::nullopt,
       "Cannot write HDFS file 'data.csv': http: no Location header in response", 1},
      {"plain http", Answer::Redirect(307, "http://127.0.0.1:1/dn?op=CREATE"),
       std::nullopt,
       "Cannot write HDFS file 'data.csv': Put \"http://127.0.0.1:1/dn?op=CREATE\": "
       "unsupported protocol scheme \"http\"",
       1},
      {"exists", Answer::Redirect(307, "/dn"),
       Answer::JSON(403, R"({"RemoteException":{"exception":"FileAlreadyExistsException"}})"),
       "Cannot write HDFS file 'data.csv': File already exists", 2},
      {"not json", Answer::Redirect(307, "/dn"), Answer::Text(500, "boom"),
       "Cannot write HDFS file 'data.csv': Unknown", 2},
      {"201 without location", Answer::Redirect(307, "/dn"), Answer::Text(201, ""),
       "Cannot write HDFS file 'data.csv': http: no Location header in response", 2},
  };
  for (const auto& c : cases) {
    FakeServer server;
    HDFS h = HDFSApi({server.URL()}, client_);
    server.On("PUT", Path("/data.csv"), c.create);
    if (c.data) server.On("PUT", "/dn", *c.data);
    LocalFile f = File("a,b\n");
    auto r = h.WriteFile("/data.csv", f);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().Text(), c.message) << c.label;
    EXPECT_EQ(server.RequestCount(), c.requests) << c.label;
  }
}

TEST_F(WriteFileTest, AReadFailureOfTheLocalFileFailsTheUpload) {
  struct Failing : frame::Reader {
    Result<size_t> Read(char*, size_t) override {
      return Error::Failed("read data.csv: input/output error");
    }
  };
  server_.On("PUT", Path("/data.csv"), Answer::Redirect(307, "/dn"));
  server_.On("PUT", "/dn", Answer::Redirect(201, "/x"));
  LocalFile f("data.csv", std::make_unique<Failing>());
  auto r = hdfs_.WriteFile("/data.csv", f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "Cannot write HDFS file 'data.csv': Put \"" + server_.URL() +
                "/dn\": read data.csv: input/output error");
}

TEST(LocalFileTest, OpenReportsThePlatformsError) {
  auto r = LocalFile::Open("/nonexistent/a.csv");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "open /nonexistent/a.csv: No such file or directory");
}

}  // namespace
}  // namespace mc::clients

namespace mc::clients {
namespace {

// A range of a file: the query carries "offset" and "length" beside "op",
// the body is left for the caller, and a failure reads as ReadFile's.
TEST_F(HDFSTest, OpenRangeAsksForTheBytesAndFailsAsADownload) {
  server_.On("GET", Path("/f"), [](const ReceivedRequest& r) {
    return Answer::Text(200, "range of " + r.raw_query);
  });
  auto open = hdfs_.OpenRange("/f", 7, 300);
  ASSERT_TRUE(open) << open.error().Text();
  EXPECT_EQ(frame::Drain(*open->body).bytes, "range of length=300&offset=7&op=OPEN");

  const struct {
    Answer answer;
    const char* text;
  } cases[] = {
      {Answer::JSON(404, R"({"RemoteException":{"exception":"FileNotFoundException"}})"),
       "Cannot read HDFS file '/g': File not found"},
      {Answer::Text(500, "Internal error"), "Cannot read HDFS file '/g': Unknown"},
  };
  for (const auto& c : cases) {
    server_.On("GET", Path("/g"), c.answer);
    auto failed = hdfs_.OpenRange("/g", 0, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), c.text);
  }
}

}  // namespace
}  // namespace mc::clients
