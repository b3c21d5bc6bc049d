/*
 * Runs the HDFS client against fake HTTP servers and checks three things: the requests that
 * arrive, the values or error texts that come back, and the files left on disk. A test registers
 * answers for a method and path, calls the client, then reads the server's record of requests.
 * HDFSTest holds the server, credentials and temporary folder that the other fixtures build on.
 * WriteFileTest adds an in-memory local file, and RangedReadTest adds a simulated file whose
 * answers can be altered one by one to break a download. Its counters are shared with the server's
 * handlers, so they are locked or atomic.
 */
#include "clients/webhdfs/webhdfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "frame/http/header.h"
#include "frame/terminal/progress_writer.h"
#include "testing/fake_server.h"
#include "testing/process.h"

namespace mc::clients {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ReceivedRequest;

// Spelled out here instead of using kWebHDFSPrefix, so a change to the client's prefix shows up as
// failing tests.
constexpr char kV1[] = "/gateway/default/webhdfs/v1";

// Lists one level of the folder, in no particular order. The tests use it to prove that a folder
// is empty, so a leftover file of whatever name counts.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// Member order matters here: server_ must exist before hdfs_ takes its URL, and hdfs_ keeps a
// reference to client_, so client_ is declared before it and destroyed after it.
class HDFSTest : public ::testing::Test {
 protected:
  HDFSTest()
      : client_(mc::testing::WithCredentials(mc::testing::NewTestClient(),
                                             {"alice", "s3cret"})),
        hdfs_(HDFSApi({server_.URL()}, client_)) {
    // A request with other credentials is answered with 401, so each successful call through this
    // server also shows that the credentials were sent.
    server_.RequireBasicAuth("alice", "s3cret");
  }

  // Takes the path as the server receives it, already escaped: "/a b" has to be written "/a%20b"
  // to match a request.
  std::string Path(const std::string& hdfs_path) { return kV1 + hdfs_path; }

  // Routes GETFILESTATUS and OPEN of one path (the two share it, told
  // apart by "op").
  void ServeFile(const std::string& hdfs_path, Answer status, Answer open) {
    // The comparison is with the whole query, so an OPEN that also carries "offset" and "length"
    // gets the status answer. Ranged reads need a handler that parses the query, as ServedFile
    // has.
    server_.On("GET", Path(hdfs_path),
               [status, open](const ReceivedRequest& r) {
                 return r.raw_query == "op=OPEN" ? open : status;
               });
  }
  // Builds the smallest status the tests need: ("FILE", 3) gives
  // {"FileStatus":{"type":"FILE","length":3}}, without a modification time. The type is inserted
  // unescaped, so it must not contain quotes.
  static Answer FileStatus(const std::string& type, int64_t length) {
    return Answer::JSON(200, R"({"FileStatus":{"type":")" + type +
                                 R"(","length":)" + std::to_string(length) +
                                 "}}");
  }
  // Gives each request as "METHOD target", query included, in the order the server recorded them.
  // A comparison with the full list therefore also catches extra requests.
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

// The lookup is exact: a lower-case name, a name with its Java package and an unlisted exception
// all fall to "Unknown", as the empty name does.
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
  // Each call reduces its Result to an Error, so that operations with different return types fit
  // one table; a success becomes an empty Error, whose text would not match. The space before the
  // colon in the rename prefix is part of the expected text.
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
  // The cause depends on the body. A RemoteException gives its short message whatever the status
  // code, another error body is quoted after the code, and a 200 with nothing in it is still a
  // failure because there is no JSON to decode.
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
      // Registering the same method and path again replaces the earlier answer, which lets one
      // server go through all 36 pairs of operation and answer.
      server_.On(op.method, Path(op.path), a.answer);
      Error e = op.call(hdfs_);
      EXPECT_EQ(e.Text(), std::string(op.prefix) + a.cause);
    }
  }
}

// The client sends the password "s3cret" while this server wants "right", so the 401 comes from a
// real mismatch of credentials. The expected text keeps the trailing space after "message:", with
// nothing following it.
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
  // The variant's body is turned back into text, so the client decodes it just as it would a
  // network answer.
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
  // An answer without the key is a success with an empty string, not an error, so callers have to
  // check for "" themselves.
  server_.On("GET", kV1, Answer::JSON(200, R"({"other":1})"));
  EXPECT_EQ(*hdfs_.HomeDir(), "");

  server_.On("DELETE", Path("/f"), Answer::JSON(200, R"({"boolean":false})"));
  auto deleted = hdfs_.Delete("/f", false);
  // Two different questions: the Result is true because the call worked, while the value inside is
  // false because the server deleted nothing.
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);

  server_.On("GET", Path("/d"), FileStatus("DIRECTORY", 0));
  server_.On("GET", Path("/f"), FileStatus("FILE", 3));
  EXPECT_TRUE(*hdfs_.IsDir("/d"));
  EXPECT_FALSE(*hdfs_.IsDir("/f"));
  // No route was registered for this path, so the server's own 404 comes back. IsDir passes on the
  // error of Status unchanged, including its wording about the status.
  EXPECT_EQ(hdfs_.IsDir("/missing").error().Text(),
            "Cannot get HDFS status '/missing': Error response from server. "
            "Status code: 404; message: no route");
}

TEST_F(HDFSTest, SendsMethodsQueriesAndCredentials) {
  // The "*" matches every method, so one answer serves the PUT and DELETE calls below.
  server_.On("*", Path("/a/b"), Answer::JSON(200, R"({"boolean":true})"));
  ASSERT_TRUE(*hdfs_.Mkdir("/a/b"));
  ASSERT_TRUE(*hdfs_.Delete("/a/b", false));
  ASSERT_TRUE(*hdfs_.Delete("/a/b", true));
  ASSERT_TRUE(*hdfs_.Rename("/a/b", "/c/d e"));
  // Query parameters arrive sorted by name, which puts "destination" before "op". The target path
  // is escaped as a query value, so "/c/d e" becomes "%2Fc%2Fd+e"; in the URL's path a space would
  // be "%20" and the slashes would stay.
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
  // The "?" and "#" must arrive as %3F and %23. Left bare, the "?" would end the path and turn the
  // rest into a query with a second "op". The two UTF-8 bytes C3 A9 are escaped one by one.
  server_.On("*", Path("/we%20ird/a%3Fop%3DDELETE%23x/100%25/%C3%A9"),
             Answer::JSON(200, R"({"boolean":true})"));
  auto r = hdfs_.Mkdir("/we ird/a?op=DELETE#x/100%/\xC3\xA9");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "PUT /gateway/default/webhdfs/v1/we%20ird/"
                           "a%3Fop%3DDELETE%23x/100%25/%C3%A9?op=MKDIRS"}));
}

TEST_F(HDFSTest, ReadFileOfADirectorySendsNoDownloadAndLeavesNoFile) {
  // OPEN would succeed if it were asked, so the failure can come only from the type in the status
  // answer.
  ServeFile("/user/alice/d", FileStatus("DIRECTORY", 0), Answer::Text(200, "x"));
  auto r = hdfs_.ReadFile("/user/alice/d", {tmp_.path()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "Cannot read HDFS file '/user/alice/d': path is a directory");
  for (const auto& t : Targets()) EXPECT_EQ(t.find("op=OPEN"), std::string::npos) << t;
  EXPECT_TRUE(filesIn(tmp_.path()).empty());
}

TEST_F(HDFSTest, ReadFileFailuresLeaveNoTemporaryFile) {
  // Failures of OPEN are worded differently from those of the REST operations: a body that holds
  // no exception gives "Unknown", without the status code or the body's text.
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
  // The server announces 100000 bytes and closes after 5000. ReadFile's options leave resume off
  // here, so the break ends the download, and the partial temporary file has to go.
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
  // Only the start of the text is compared, because the temporary file's name continues after
  // "tempfile" and the system's reason follows it.
  EXPECT_EQ(nowhere.error().Text().rfind(
                "Unable to create temporary file for holding a value: open " +
                    tmp_.path() + "/missing/tempfile",
                0),
            0u)
      << nowhere.error().Text();
}

TEST_F(HDFSTest, ReadFileFollowsTheRedirectIntoAnOwnerOnlyTemporaryFile) {
  std::string content(300000, '\0');
  // The pattern repeats every 251 bytes and includes zero bytes, so text handling that stops at a
  // zero, or a piece shifted by a typical power-of-two buffer size, would change the content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 % 251);
  ServeFile("/user/alice/a.bin", FileStatus("FILE", int64_t(content.size())),
            Answer::Redirect(307, server_.URL() + "/data/a.bin?token=1"));
  server_.On("GET", "/data/a.bin", Answer::Text(200, content));

  // No folder is named in the options below, so the system's temporary folder is used, which this
  // variable redirects into the test's own. It is unset before the first assertion, because a
  // failing ASSERT leaves the test at once and would carry the setting into later tests.
  setenv("TMPDIR", tmp_.path().c_str(), 1);
  auto r = hdfs_.ReadFile("/user/alice/a.bin");
  unsetenv("TMPDIR");
  ASSERT_TRUE(r) << r.error().Text();
  const std::string path = r->path();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp_.path());
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("tempfile", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file, whatever permissions the remote file has.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The descriptor is left at the end of the data, so a caller that wants to read through it must
  // seek back first.
  EXPECT_EQ(::lseek(r->fd(), 0, SEEK_CUR), off_t(content.size()));
  EXPECT_EQ(mc::testing::ReadWholeFile(path), content);

  auto reqs = server_.Requests();
  // The three are the status, the OPEN and the redirect's target; the client follows the 307 by
  // itself.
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
  // This server does not ask for credentials, so the download can succeed without them, and the
  // check below sees what was really sent.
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
  // The name is only a label for failure texts; no file called "data.csv" is opened, as the
  // content comes from memory.
  LocalFile File(std::string content) {
    return LocalFile("data.csv",
                     std::make_unique<frame::StringReader>(std::move(content)));
  }
};

TEST_F(WriteFileTest, CreatesInTwoStepsAndReturnsTheNewLocation) {
  // One mebibyte, so the upload is a body of some size and not just a few bytes that fit a single
  // small write.
  std::string content(1 << 20, 'q');
  server_.On("PUT", Path("/user/alice/data.csv"),
             Answer::Redirect(307, server_.URL() + "/dn/data.csv?op=CREATE&b=2&a=1"));
  server_.On("PUT", "/dn/data.csv", [&](const ReceivedRequest&) {
    // A 201 with a relative Location: WriteFile has to resolve it against the URL of the upload,
    // which is why the result below starts with the server's URL.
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
  // The first PUT must carry no data, since its answer only tells where the data goes.
  EXPECT_EQ(reqs[0].body, "");
  // The Location is used as it came, query order included.
  EXPECT_EQ(reqs[1].Target(), "/dn/data.csv?op=CREATE&b=2&a=1");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(reqs[1].Header("Authorization"), frame::BasicAuthValue("alice", "s3cret"));
  // The body is streamed from a reader whose length is not known beforehand, so it is sent in
  // chunks without a Content-Length.
  EXPECT_EQ(reqs[1].Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(reqs[1].body, content);
}

TEST_F(WriteFileTest, FailuresNameTheLocalFile) {
  // The data answer is nullopt where the upload must end after the first step, and the count of
  // requests confirms it: 1 means that no content left the client, 2 that the second server answer
  // caused the failure. The remote path is "/data.csv", but the messages show the local name
  // without the slash.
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
    // A new server for each case keeps the request count to that case alone and leaves no "/dn"
    // route behind from an earlier one.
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
  // Fails on the first read, so the error arises while the second PUT is already sending its body.
  // Its text must survive both wrappings, the one naming the request and the one naming the file.
  struct Failing : frame::Reader {
    Result<size_t> Read(char*, size_t) override {
      return Error::Failed("read data.csv: input/output error");
    }
  };
  server_.On("PUT", Path("/data.csv"), Answer::Redirect(307, "/dn"));
  // The server is ready to accept the upload, so a client that took the broken body for a complete
  // one would report success here.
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
  // The answer echoes the query, so reading the body shows both what was asked and that OpenRange
  // left the body to be read.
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
  // A failed range must give no response object at all; the answer's error body is turned into the
  // message here, not handed to the caller.
  for (const auto& c : cases) {
    server_.On("GET", Path("/g"), c.answer);
    auto failed = hdfs_.OpenRange("/g", 0, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), c.text);
  }
}

}  // namespace
}  // namespace mc::clients

namespace mc::clients {
namespace {

// The value of a query's parameter, or "" when it is not there.
std::string queryValue(const std::string& raw_query, const std::string& name) {
  // Walks the parts between "&" signs without decoding escapes. In "length=300&offset=7", looking
  // for "offset" first takes "length=300" (0 to 10), then continues at 11 and returns "7". After
  // the last part, at becomes size + 1, which ends the loop.
  size_t at = 0;
  while (at <= raw_query.size()) {
    size_t end = raw_query.find('&', at);
    if (end == std::string::npos) end = raw_query.size();
    std::string part = raw_query.substr(at, end - at);
    // The "=" belongs to the comparison, so a search for "op" does not match a parameter that
    // merely begins with those letters.
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

// A file as a name node and its data nodes serve it: its status, the whole
// of it, or the range that "offset" and "length" ask for. `vary` may alter
// any answer (the count of OPEN requests so far for the same offset, from
// 1, tells a first answer from a repeat).
struct ServedFile {
  std::shared_ptr<const std::string> content;
  int64_t mtime = 1700000000000;
  std::function<void(const ReceivedRequest&, int repeat, Answer&)> vary;
  // Guards opens and statuses, which handlers for several ranges may update at the same time.
  std::mutex mu;
  // A resumed range starts at a new offset and so has a count of its own: after a break at 23000,
  // the request for the rest is number 1 for "23000", not number 2 for "20000". The whole file is
  // counted under "".
  std::map<std::string, int> opens;  // by offset
  int statuses = 0;

  Answer Serve(const ReceivedRequest& r) {
    const std::string op = queryValue(r.raw_query, "op");
    Answer a;
    int repeat = 0;
    if (op == "GETFILESTATUS") {
      std::lock_guard<std::mutex> lock(mu);
      // The first status of a download is number 1 and the check at its end is number 2, which is
      // how a case can change the file "meanwhile".
      repeat = ++statuses;
      a = Answer::JSON(200, R"({"FileStatus":{"type":"FILE","length":)" +
                                std::to_string(content->size()) +
                                R"(,"modificationTime":)" +
                                std::to_string(mtime) + "}}");
    } else {
      const std::string offset = queryValue(r.raw_query, "offset");
      const std::string length = queryValue(r.raw_query, "length");
      {
        // The lock covers just the count, so copying the body and running vary do not hold up the
        // other streams.
        std::lock_guard<std::mutex> lock(mu);
        repeat = ++opens[offset];
      }
      // Both numbers are cut to the file, as a real server stops at its end: with 100000 bytes,
      // offset 90000 and length 20000 give the last 10000, and an offset of 120000 gives an empty
      // body. Clamping the offset first keeps the subtraction below from wrapping.
      size_t from = offset.empty() ? 0 : std::min<size_t>(std::stoull(offset), content->size());
      size_t count = length.empty() ? content->size() - from
                                    : std::min<size_t>(std::stoull(length), content->size() - from);
      a = Answer::Text(200, content->substr(from, count));
      a.content_type = "application/octet-stream";
    }
    // Runs last, so it sees the finished answer and may shorten, cut or replace it. It runs
    // without the lock and possibly on several threads, so a vary must not change shared state of
    // its own.
    if (vary) vary(r, repeat, a);
    return a;
  }
};

// A progress indicator that counts what it is told.
class CountingProgress : public frame::ProgressWriter {
 public:
  CountingProgress(int64_t total, std::shared_ptr<std::atomic<int64_t>> seen,
                   frame::Writer& out)
      : ProgressWriter(total, out, true), seen_(std::move(seen)) {}
  // Counts the bytes, then lets the real indicator draw, so one download checks both the sum and
  // the drawing.
  Error Write(std::string_view buf) override {
    *seen_ += static_cast<int64_t>(buf.size());
    return ProgressWriter::Write(buf);
  }

 private:
  // Shared with the fixture, because the download owns the indicator and the count is read after
  // that is gone. It is atomic so that additions from parallel streams are not lost.
  std::shared_ptr<std::atomic<int64_t>> seen_;
};

class RangedReadTest : public HDFSTest {
 protected:
  // Fills the file from a fixed seed, so each run has the same bytes. The arithmetic wraps at 32
  // bits, and the top byte is used because the low bits of such a generator repeat quickly: from 7
  // the first state is 3429651764, whose top byte is 204. Ranges written to the wrong place
  // therefore show up as different content.
  RangedReadTest() {
    std::string bytes(kSize, '\0');
    uint32_t x = 7;
    for (char& c : bytes) {
      x = x * 1103515245u + 12345u;
      c = char(x >> 24);
    }
    file_.content = std::make_shared<const std::string>(std::move(bytes));
  }

  // A download of /f in ranges of a quarter of 40000 bytes or more, with
  // repeats whose pauses cost no time.
  Result<frame::TempFile> Read(int streams, bool resume = true) {
    // Hides the base fixture's server_. A fresh server means Requests() holds just this download,
    // which Opens() and StatusCalls() rely on.
    server_ = std::make_unique<FakeServer>();
    server_->On("GET", Path("/f"),
                [this](const ReceivedRequest& r) { return file_.Serve(r); });
    {
      std::lock_guard<std::mutex> lock(file_.mu);
      // The repeat numbers start again at 1; otherwise a fault meant for the first answer would
      // not happen in a second Read of the same test.
      file_.opens.clear();
      file_.statuses = 0;
    }
    *seen_ = 0;
    drawn_.clear();
    frame::RetryPolicy retry;
    // Two repeats after the first try, which is why the cases that fail for good expect exactly
    // two pauses.
    retry.retries = 2;
    retry.clock = &clock_;
    retry.random = &random_;
    client_ = mc::testing::WithCredentials(mc::testing::NewTestClient(retry),
                                           {"alice", "s3cret"});
    HDFS hdfs = HDFSApi({server_->URL()}, client_);
    ReadFileOptions options(tmp_.path());
    options.streams = streams;
    // Lowered from the default of 32 MiB so that a file of 100000 bytes qualifies for ranges; with
    // one stream it is still read whole.
    options.ranged_from = 40000;
    options.resume = resume;
    options.progress = [this](int64_t total) -> std::unique_ptr<frame::Progress> {
      total_ = total;
      return std::make_unique<CountingProgress>(total, seen_, drawn_);
    };
    return hdfs.ReadFile("/f", options);
  }
  // The OPEN requests as "offset+length" ("whole" without a range), sorted.
  std::vector<std::string> Opens() const {
    std::vector<std::string> out;
    for (const auto& r : server_->Requests()) {
      if (queryValue(r.raw_query, "op") != "OPEN") continue;
      const std::string offset = queryValue(r.raw_query, "offset");
      out.push_back(offset.empty() ? "whole"
                                   : offset + "+" + queryValue(r.raw_query, "length"));
    }
    // Parallel requests arrive in varying order, so they are sorted, by length first and then as
    // text. That puts "whole" (5 characters) before "0+10000" (7), and "23000+7000" (10) before
    // "10000+10000" (11), which is not the order of the offsets.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
      return std::make_pair(a.size(), a) < std::make_pair(b.size(), b);
    });
    return out;
  }
  size_t StatusCalls() const {
    size_t n = 0;
    for (const auto& r : server_->Requests()) n += r.raw_query == "op=GETFILESTATUS";
    return n;
  }

  static constexpr size_t kSize = 100000;
  ServedFile file_;
  // Lives across several calls of Read and is not reset, so a test that counts pauses must compare
  // with the number before its download.
  mc::testing::RecordingClock clock_;
  mc::testing::FixedRandom random_{0};
  std::shared_ptr<std::atomic<int64_t>> seen_ = std::make_shared<std::atomic<int64_t>>(0);
  frame::StringWriter drawn_;
  // Starts at a value the checks do not expect, so a download that never asked for an indicator
  // fails the comparison with kSize.
  int64_t total_ = -2;
  // Each read has a server of its own (the fixture's is not used); it goes
  // first, before what its handlers use.
  std::unique_ptr<FakeServer> server_;
};

// Ranges of a quarter of the threshold, or a sixteenth of the file for four
// streams: 100000 bytes come as 10000-byte ranges (the last one shorter).
const std::vector<std::string> kTenRanges = {
    "0+10000",     "10000+10000", "20000+10000", "30000+10000", "40000+10000",
    "50000+10000", "60000+10000", "70000+10000", "80000+10000", "90000+10000"};

TEST_F(RangedReadTest, ALargeFileComesAsRangesInPlaceAndIsCheckedAgainAtTheEnd) {
  // A download made of ranges asks for the status twice, to size the file and to see that it did
  // not change; a single unbroken stream asks once. Sixteen streams give the same ten ranges as
  // four, since the size of a range does not shrink further.
  const struct {
    int streams;
    std::vector<std::string> opens;
    size_t statuses;
  } cases[] = {
      {4, kTenRanges, 2},
      {16, kTenRanges, 2},  // no more streams than ranges
      {1, {"whole"}, 1},    // today's single stream
  };
  for (const auto& c : cases) {
    auto r = Read(c.streams);
    ASSERT_TRUE(r) << r.error().Text();
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 binary bytes.
    EXPECT_TRUE(mc::testing::ReadWholeFile(r->path()) == *file_.content) << c.streams;
    // Ranges are written at their own places and may finish in any order, yet the position must
    // end up where a single stream would leave it.
    EXPECT_EQ(::lseek(r->fd(), 0, SEEK_CUR), off_t(kSize));
    EXPECT_EQ(Opens(), c.opens) << c.streams;
    EXPECT_EQ(StatusCalls(), c.statuses) << c.streams;
    // One indicator counts every byte once and is cleared at the end.
    EXPECT_EQ(total_, int64_t(kSize));
    EXPECT_EQ(seen_->load(), int64_t(kSize));
    // The last 72 characters drawn are a return, 70 spaces and a return, which blank the
    // indicator's line and put the cursor back at its start.
    EXPECT_EQ(drawn_.str().substr(drawn_.str().size() - 72), "\r" + std::string(70, ' ') + "\r");
    r = Error::Failed("dropped");
    EXPECT_TRUE(filesIn(tmp_.path()).empty());
  }
}

// What a download does with a server that misbehaves: every byte that
// lands is the file's, in its place; a broken answer is asked again for
// its rest only; what cannot be had fails the download and leaves nothing.
TEST_F(RangedReadTest, FaultsAreMendedOrFailTheDownload) {
  using Vary = std::function<void(const ReceivedRequest&, int, Answer&)>;
  auto offsetOf = [](const ReceivedRequest& r) { return queryValue(r.raw_query, "offset"); };
  auto isOpen = [](const ReceivedRequest& r) { return queryValue(r.raw_query, "op") == "OPEN"; };
  std::vector<std::string> ten_and = kTenRanges;
  // Adds the repeated requests to the ten ranges and sorts them by the same rule as Opens(); with
  // a different order the lists would not compare equal.
  auto plus = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
      return std::make_pair(a.size(), a) < std::make_pair(b.size(), b);
    });
    return v;
  };
  const std::string whole = *file_.content;
  const struct {
    const char* label;
    int streams;
    Vary vary;
    std::string error;             // "" when the download succeeds
    std::vector<std::string> opens;  // empty: ranges, then the whole file
    size_t pauses;
  } cases[] = {
      {"a range cut in its middle", 4,
       [&](const ReceivedRequest& r, int n, Answer& a) {
         // 3000 of the 10000 bytes arrive before the cut, so the repeat asks for 20000 + 3000 =
         // 23000 and the remaining 7000.
         if (isOpen(r) && offsetOf(r) == "20000" && n == 1) a.drop_after = 3000;
       },
       "", plus(kTenRanges, {"23000+7000"}), 1},
      {"one stream cut in its middle", 1,
       [&](const ReceivedRequest& r, int n, Answer& a) {
         // A file read as one stream resumes too: after 30000 bytes, the other 70000 are asked for
         // as a range.
         if (isOpen(r) && offsetOf(r).empty() && n == 1) a.drop_after = 30000;
       },
       "", {"whole", "30000+70000"}, 1},
      {"a range turned away once", 4,
       [&](const ReceivedRequest& r, int n, Answer& a) {
         // Nothing of the body arrived, so the same range is asked again in full and "50000+10000"
         // appears twice in the list.
         if (isOpen(r) && offsetOf(r) == "50000" && n == 1) a = Answer::Text(503, "");
       },
       "", plus(kTenRanges, {"50000+10000"}), 1},
      {"a server that ignores ranges", 4,
       [&](const ReceivedRequest& r, int, Answer& a) {
         // 100000 bytes for a request of 10000 show that the server does not serve ranges. This is
         // no broken answer, so there is no pause before the file is read whole.
         if (isOpen(r) && !offsetOf(r).empty()) a.body = whole;
       },
       "", {}, 0},
      {"a range shorter than asked", 4,
       [&](const ReceivedRequest& r, int, Answer& a) {
         // The answer ends properly after 5000 of 10000 bytes, unlike a cut connection. It is
         // therefore not resumed but taken as a sign that ranges are not served.
         if (isOpen(r) && offsetOf(r) == "90000") a.body.resize(5000);
       },
       "", {}, 0},
      {"a range always turned away", 4,
       [&](const ReceivedRequest& r, int, Answer& a) {
         // The two repeats are used up and the download fails with the text of a refused OPEN,
         // here "Unknown" because the 503 has no body.
         if (isOpen(r) && offsetOf(r) == "50000") a = Answer::Text(503, "");
       },
       "Cannot read HDFS file '/f': Unknown", {}, 2},
      {"a range that breaks every time", 4,
       [&](const ReceivedRequest& r, int, Answer& a) {
         const std::string o = offsetOf(r);
         // Matches offsets 20000 to 29999, so the resumed requests break as well: each try gains
         // 1000 bytes and goes on from 21000, then 22000, until the repeats run out. The test for
         // an empty offset has to come first, as std::stoi throws on "".
         if (isOpen(r) && !o.empty() && std::stoi(o) / 10000 == 2) a.drop_after = 1000;
       },
       "Unable to copy file: ", {}, 2},
      {"one stream whose rest ignores the range", 1,
       [&](const ReceivedRequest& r, int, Answer& a) {
         if (!isOpen(r)) return;
         // The rest is asked from 30000 on, but the answer starts again at byte 0 with all 100000.
         // Appending it would corrupt the file, and the one stream has no simpler way to fall back
         // on, so the download fails.
         if (offsetOf(r).empty()) a.drop_after = 30000;
         else a.body = whole;
       },
       "Unable to copy file: ", {"whole", "30000+70000"}, 1},
      {"a file changed meanwhile", 4,
       [&](const ReceivedRequest& r, int n, Answer& a) {
         // Number 2 is the check at the end. Only the modification time differs, by one
         // millisecond, so an equal length alone is not enough to accept the file.
         if (!isOpen(r) && n == 2) {
           a.body.replace(a.body.find("1700000000000"), 13, "1700000000001");
         }
       },
       "Cannot read HDFS file '/f': the file changed during the download",
       kTenRanges, 0},
      {"a file grown meanwhile", 1,
       [&](const ReceivedRequest& r, int n, Answer& a) {
         // The cut after 100 bytes forces a second answer; without it a single stream would finish
         // without asking for the status again, and the growth would go unnoticed.
         if (isOpen(r) && n == 1 && offsetOf(r).empty()) a.drop_after = 100;
         if (!isOpen(r) && n == 2) {
           a.body.replace(a.body.find("100000"), 6, "100001");
         }
       },
       "Cannot read HDFS file '/f': the file changed during the download",
       {"whole", "100+99900"}, 1},
  };
  for (const auto& c : cases) {
    file_.vary = c.vary;
    const size_t pauses_before = clock_.Pauses().size();
    auto r = Read(c.streams);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.label << ": " << r.error().Text();
      EXPECT_TRUE(mc::testing::ReadWholeFile(r->path()) == whole) << c.label;
      // Each successful case here took more than one answer, so the closing check must have been
      // made.
      EXPECT_EQ(StatusCalls(), 2u) << c.label;
      EXPECT_EQ(total_, int64_t(kSize)) << c.label;
      // Without a fresh start, every byte was counted once.
      if (!c.opens.empty()) {
        EXPECT_EQ(seen_->load(), int64_t(kSize)) << c.label;
      }
    } else {
      ASSERT_FALSE(r) << c.label;
      // Only the beginning is compared, since the cause after "Unable to copy file: " is not fixed
      // by the table.
      EXPECT_EQ(r.error().Text().substr(0, c.error.size()), c.error) << c.label;
    }
    const std::vector<std::string> opens = Opens();
    if (!c.opens.empty()) {
      EXPECT_EQ(opens, c.opens) << c.label;
    } else if (c.error.empty()) {
      // The streams stopped at the range that showed it, and the file came
      // afresh as one stream.
      EXPECT_EQ(std::count(opens.begin(), opens.end(), "whole"), 1) << c.label;
      // At most the ten ranges and the one whole read. How many ranges were asked before the
      // streams stopped depends on timing, so there is only an upper limit, and a failing case
      // with an empty list is not checked for its requests at all.
      EXPECT_LE(opens.size(), 1u + 10u) << c.label;
    }
    EXPECT_EQ(clock_.Pauses().size() - pauses_before, c.pauses) << c.label;
    // On success the file still belongs to r, so it must be dropped before the folder can be
    // expected empty; after a failure this changes nothing.
    r = Error::Failed("dropped");
    EXPECT_TRUE(filesIn(tmp_.path()).empty()) << c.label;
  }
  // The last vary refers to locals of this test by reference, so it is cleared before they go out
  // of scope.
  file_.vary = nullptr;
}

// Without resumption a broken body fails the download, as every download
// but file-system get's does.
TEST_F(RangedReadTest, WithoutResumptionABrokenBodyFails) {
  file_.vary = [](const ReceivedRequest& r, int, Answer& a) {
    if (queryValue(r.raw_query, "op") == "OPEN") a.drop_after = 30000;
  };
  // The client may still repeat requests twice, but that does not extend to a body that breaks:
  // one OPEN is made, and no closing status check follows the failure.
  auto r = Read(1, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("Unable to copy file: ", 0), 0u) << r.error().Text();
  EXPECT_EQ(Opens(), std::vector<std::string>{"whole"});
  EXPECT_EQ(StatusCalls(), 1u);
  file_.vary = nullptr;
}

}  // namespace
}  // namespace mc::clients
