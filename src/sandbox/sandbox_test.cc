/*
 * Runs the sandbox end to end: the tests send real HTTPS requests over loopback and compare
 * status, headers and bodies with fixed expectations. The fixture builds one Hdfs on a temporary
 * folder and shares it between the job runner and the gateway, so a script uploaded through the
 * gateway is there for a batch, and the batch's logs can be listed the same way. State that
 * changes in the background is watched by bounded polling. Two tests also step round the HTTP
 * client: one calls a job runner directly to see log aggregation lag, the other opens a WebSocket
 * over TLS to a kernel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "frame/http/curl_transport.h"
#include "frame/http/header.h"
#include "frame/http/message.h"
#include "sandbox/ambari.h"
#include "sandbox/certificates.h"
#include "sandbox/gateway.h"
#include "sandbox/https_server.h"
#include "sandbox/jobs.h"
#include "sandbox/kernels.h"
#include "sandbox/webhdfs.h"
#include "sandbox/wire.h"
#include "testing/process.h"

namespace mc::sandbox {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

// A response with its body already read into memory. The status stays 0 when the transport failed,
// so it matches no HTTP code a test expects.
struct Reply {
  int status = 0;
  std::string body;
  frame::Header header;
  // Exceptions are off for the parse, so a body that is not JSON gives a discarded value instead
  // of throwing here. The body is parsed again on each call; keep the result when several fields
  // are needed from a large one.
  json JSON() const { return json::parse(body, nullptr, false); }
};

// A whole sandbox in the test process, on free ports, with a batch clock
// of 20 ms per step.
class SandboxTest : public ::testing::Test {
 protected:
  // The handlers are built first and the servers started after them in the body, since each server
  // is given the handler it will call.
  SandboxTest()
      : hdfs_(fs::path(dir_.path()) / "hdfs", fs::path(dir_.path()) / "scratch", "alice"),
        jobs_(hdfs_, std::chrono::milliseconds(20)),
        gateway_("alice", "s3cret", hdfs_, jobs_, kernels_),
        ambari_("alice", "s3cret") {
    // The certificate is made for the address that the test URLs use. Both servers share its chain
    // and key, so one CA file is enough to verify either of them.
    Result<Certificates> certs = MakeCertificates({"127.0.0.1"});
    EXPECT_TRUE(certs);
    ca_file_ = dir_.path() + "/ca.pem";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the transport or the WebSocket client is pointed at it.
    std::ofstream(ca_file_) << certs.value().ca_pem;
    // An Error converts to true when it holds a failure, so false means success here, while a
    // Result is true on success. Init also makes /user/alice and /tmp, which the tests write
    // below.
    EXPECT_FALSE(hdfs_.Init());
    knox_ = std::move(HttpsServer::Start(0, certs.value().server_chain_pem,
                                         certs.value().server_key_pem, gateway_)
                          .value());
    ambari_server_ = std::move(HttpsServer::Start(0, certs.value().server_chain_pem,
                                                  certs.value().server_key_pem, ambari_)
                                   .value());
    // The port is known only once the server has started. Hdfs needs the finished base URL before
    // the first OPEN or CREATE, because it builds the Location headers from it.
    base_ = "https://127.0.0.1:" + std::to_string(knox_->port());
    hdfs_.SetBaseURL(base_);
    transport_ = std::make_unique<frame::CurlTransport>(frame::TLSRoots{ca_file_, ""});
  }

  // Sends one request and does not follow redirects, which is why tests can check a 307 and its
  // Location themselves. An empty auth sends no Authorization header at all, which is a different
  // case from wrong credentials.
  Reply call(const std::string& method, const std::string& url, std::string body = "",
             std::string auth = "alice:s3cret") {
    frame::HttpRequest r;
    r.method = method;
    r.url = util::Parse(url).value();
    if (!auth.empty()) r.header.Set("Authorization", "Basic " + frame::Base64(auth));
    if (!body.empty()) r.body = frame::BytesBody(std::move(body));
    Result<frame::HttpResponse> res = transport_->RoundTrip(r);
    // The text after << is evaluated only if the expectation fails, so error() is not asked of a
    // good result. The early return then keeps value() from being used on a failed one.
    EXPECT_TRUE(res) << res.error().Text();
    if (!res) return {};
    Reply out;
    out.status = static_cast<int>(res.value().status_code);
    out.header = res.value().header;
    out.body = frame::ReadAll(*res.value().body).value();
    return out;
  }
  // The path must start with "/" and carry its query already encoded, as it is appended unchanged.
  Reply gw(const std::string& method, const std::string& path, std::string body = "") {
    return call(method, base_ + "/gateway/default" + path, std::move(body));
  }
  // The two steps of a WebHDFS create.
  Reply put(const std::string& path, const std::string& content) {
    // The first request sends no content; the bytes go to the address it returns. The path is put
    // into the URL unescaped, so callers use names that need no encoding.
    Reply first = gw("PUT", "/webhdfs/v1" + path + "?op=CREATE");
    EXPECT_EQ(first.status, 307);
    return call("PUT", first.header.Get("Location"), content);
  }
  // Polls a batch until its state is one of Livy's final ones.
  json waitForEnd(int64_t id) {
    // 200 rounds with 20 ms of sleep allow at least 4 seconds, far more than a batch needs at 20
    // ms per step. On a timeout the test is marked failed and the null returned equals no state
    // string.
    for (int i = 0; i < 200; ++i) {
      json b = gw("GET", "/livy/v1/batches/" + std::to_string(id)).JSON();
      std::string state = b.value("state", "");
      if (state == "success" || state == "dead") return b;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "batch " << id << " did not end";
    return json();
  }

  // Members are built in this order and destroyed in reverse. The folder comes first because the
  // paths of hdfs_ lie in it, hdfs_ precedes the jobs and gateway built from it, and the servers
  // follow their handlers so that they go away before them. Keep that order when adding members.
  testing::ScopedTempDir dir_;
  std::string ca_file_;
  Hdfs hdfs_;
  Jobs jobs_;
  Kernels kernels_;
  Gateway gateway_;
  Ambari ambari_;
  std::unique_ptr<HttpsServer> knox_, ambari_server_;
  std::string base_;
  std::unique_ptr<frame::CurlTransport> transport_;
};

TEST_F(SandboxTest, GatewayRefusesAsKnoxDoes) {
  struct {
    const char* path;
    const char* auth;
    int status;
    // Tells an answer without a body from one with an error page; the page's text is not compared.
    bool empty_body;
  } cases[] = {
      {"/gateway/default/livy/v1/batches", "", 401, true},
      {"/gateway/default/livy/v1/batches", "alice:wrong", 401, true},
      {"/gateway/default/webhdfs/v1/?op=LISTSTATUS", "bob:s3cret", 401, true},
      // Unknown services are refused before the credentials are looked at.
      {"/gateway/default/nosuch/v1/x", "", 404, true},
      {"/gateway/nosuch/webhdfs/v1/", "alice:s3cret", 404, false},
      {"/elsewhere", "alice:s3cret", 404, false},
  };
  for (const auto& c : cases) {
    Reply r = call("GET", base_ + c.path, "", c.auth);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.auth;
    EXPECT_EQ(r.body.empty(), c.empty_body) << c.path;
    // The challenge header is checked on each 401 row, whether the credentials were absent or
    // wrong.
    if (c.status == 401) {
      EXPECT_EQ(r.header.Get("WWW-Authenticate"), "BASIC realm=\"application\"");
    }
  }
}

TEST_F(SandboxTest, PathsNeverLeaveTheHdfsFolder) {
  // This file lies one level above the HDFS root. For "/user/../../secret" the first ".." would
  // lead to the root and the second out of it, to exactly this file, so a path that was resolved
  // instead of refused would find something to return.
  std::ofstream(dir_.path() + "/secret") << "outside";
  // The counterpart within the root. "/user/./secret" would name it without leaving the root, yet
  // it is refused too, because dot segments are rejected and not resolved.
  std::ofstream(dir_.path() + "/hdfs/user/secret") << "inside";
  for (const char* raw :
       {"/..%2Fsecret", "/%2e%2e/secret", "/user/alice/%2E%2E/%2E%2E/%2E%2E/secret",
        "/user/../../secret", "/user/./secret", "/user%2F..%2F..%2Fsecret", "/user/%00x"}) {
    // The path is checked before the operation is looked at, so each operation has to give the
    // same 400.
    for (const char* op : {"OPEN", "GETFILESTATUS", "LISTSTATUS"}) {
      Reply r = gw("GET", std::string("/webhdfs/v1") + raw + "?op=" + op);
      EXPECT_EQ(r.status, 400) << raw << " " << op << ": " << r.body;
      EXPECT_THAT(r.body, HasSubstr("IllegalArgumentException"));
    }
    EXPECT_EQ(gw("DELETE", std::string("/webhdfs/v1") + raw + "?op=DELETE&recursive=true").status,
              400);
  }
  // The loop above also sent recursive deletes, so the outer file must still exist after them.
  EXPECT_TRUE(fs::exists(dir_.path() + "/secret"));
  // An encoded "/" only separates segments, as the name node decodes it.
  Reply r = gw("GET", "/webhdfs/v1/user%2Fsecret?op=OPEN");
  // "%2F" is decoded before the path is split, which gives the two segments "user" and "secret"
  // and therefore a valid path.
  EXPECT_EQ(r.status, 307);
  // Reading does not use up an OPEN ticket, so the same location can serve again for the checks
  // below.
  EXPECT_EQ(call("GET", r.header.Get("Location")).body, "inside");
  // A data-node address works only for the path and operation it was made for.
  std::string location = r.header.Get("Location");
  std::string other = location;
  // 12 is the length of "/user/secret". The ticket in the query stays as it was and only the path
  // changes, so the refusal comes from comparing the path with the ticket's.
  other.replace(other.find("/user/secret"), 12, "/user/alice");
  EXPECT_EQ(call("GET", other).status, 400);
  // Here path and ticket agree, but the ticket was made for OPEN, which takes a GET.
  EXPECT_EQ(call("PUT", location, "x").status, 400);
}

TEST_F(SandboxTest, WebHdfsKeepsFilesAndAnswersWithRemoteExceptions) {
  EXPECT_EQ(gw("GET", "/webhdfs/v1?op=GETHOMEDIRECTORY").body, R"({"Path":"/user/alice"})");
  // One call makes both d and e, as missing parents are created as well.
  EXPECT_EQ(gw("PUT", "/webhdfs/v1/user/alice/d/e?op=MKDIRS").body, R"({"boolean":true})");
  Reply created = put("/user/alice/d/a.txt", "hello\n");
  EXPECT_EQ(created.status, 201);
  // The Location after the upload is the file's lasting name-node address, without a ticket.
  EXPECT_EQ(created.header.Get("Location"), base_ + "/gateway/default/webhdfs/v1/user/alice/d/a.txt");
  Reply again = put("/user/alice/d/a.txt", "other");
  // put() still expects its first step to answer 307: an existing file is noticed at the data
  // node, when the content arrives.
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.JSON()["RemoteException"]["exception"], "FileAlreadyExistsException");

  json list = gw("GET", "/webhdfs/v1/user/alice/d?op=LISTSTATUS").JSON();
  // A reference into list, which therefore has to stay a named variable for as long as entries is
  // used.
  const json& entries = list["FileStatuses"]["FileStatus"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["pathSuffix"], "a.txt");
  // Five letters and the newline. The entries are sorted by name, so "a.txt" comes before the
  // folder "e".
  EXPECT_EQ(entries[0]["length"], 6);
  EXPECT_EQ(entries[0]["type"], "FILE");
  EXPECT_EQ(entries[1]["type"], "DIRECTORY");

  Reply open = gw("GET", "/webhdfs/v1/user/alice/d/a.txt?op=OPEN");
  EXPECT_EQ(call("GET", open.header.Get("Location")).body, "hello\n");
  // A range: from an offset, as many bytes as asked and the file holds.
  for (const auto& [query, want] : std::vector<std::pair<std::string, std::string>>{
           {"&offset=1&length=3", "ell"}, {"&offset=2", "llo\n"},
           {"&length=2", "he"}, {"&offset=4&length=100", "o\n"}, {"&offset=9", ""}}) {
    // The range goes to the name node, which keeps it with the ticket. With the 6 bytes of
    // "hello\n", offset 4 and length 100 leave 2 bytes, and offset 9 is cut back to 6, which
    // leaves none.
    Reply part = gw("GET", "/webhdfs/v1/user/alice/d/a.txt?op=OPEN" + query);
    EXPECT_EQ(call("GET", part.header.Get("Location")).body, want) << query;
  }
  // A negative offset is refused at the first step, so no ticket is made.
  EXPECT_EQ(gw("GET", "/webhdfs/v1/user/alice/d/a.txt?op=OPEN&offset=-1").status, 400);

  // From here on the file is /user/alice/b.txt, and the error rows below rely on that.
  EXPECT_EQ(gw("PUT", "/webhdfs/v1/user/alice/d/a.txt?op=RENAME&destination=%2Fuser%2Falice%2Fb.txt").body,
            R"({"boolean":true})");
  // A missing source is answered with false and status 200, not with an exception.
  EXPECT_EQ(gw("PUT", "/webhdfs/v1/user/alice/missing?op=RENAME&destination=/user/alice/c").body,
            R"({"boolean":false})");
  // The destination has no leading "/", so it is not an absolute path.
  EXPECT_EQ(gw("PUT", "/webhdfs/v1/user/alice/b.txt?op=RENAME&destination=tmp/x").status, 400);

  // The rows depend on what the steps above left: b.txt is a file and d still holds e. Each row is
  // refused, so none of them changes the state for the next.
  struct {
    const char* method;
    const char* path;
    int status;
    const char* exception;
    const char* message;
  } errors[] = {
      {"GET", "/user/alice/nope?op=GETFILESTATUS", 404, "FileNotFoundException",
       "File does not exist: /user/alice/nope"},
      {"GET", "/user/alice/nope?op=LISTSTATUS", 404, "FileNotFoundException",
       "File /user/alice/nope does not exist."},
      {"GET", "/user/alice/nope?op=OPEN", 404, "FileNotFoundException",
       "File does not exist: /user/alice/nope"},
      {"PUT", "/user/alice/b.txt/sub?op=MKDIRS", 403, "FileAlreadyExistsException",
       "Path is not a directory: /user/alice/b.txt"},
      {"PUT", "/etc?op=MKDIRS", 403, "AccessControlException",
       "Permission denied: user=alice, access=WRITE, inode=\"/\":hdfs:hdfs:drwxr-xr-x"},
      {"DELETE", "/user/alice/d?op=DELETE&recursive=false", 403,
       "PathIsNotEmptyDirectoryException", "`/user/alice/d is non empty': Directory is not empty"},
      {"GET", "/user/alice?op=LISTSTATUSX", 400, "IllegalArgumentException",
       "Invalid value for webhdfs parameter \"op\": No enum constant "
       "org.apache.hadoop.hdfs.web.resources.GetOpParam.Op.LISTSTATUSX"},
  };
  for (const auto& e : errors) {
    Reply r = gw(e.method, std::string("/webhdfs/v1") + e.path);
    EXPECT_EQ(r.status, e.status) << e.path;
    EXPECT_EQ(r.JSON()["RemoteException"]["exception"], e.exception) << e.path;
    // The message is compared in full, including the inode: for /etc it is "/", the nearest folder
    // that exists above it.
    EXPECT_EQ(r.JSON()["RemoteException"]["message"], e.message) << e.path;
  }
  EXPECT_EQ(gw("DELETE", "/webhdfs/v1/user/alice/d?op=DELETE&recursive=true").body,
            R"({"boolean":true})");
  // The same request again finds nothing to delete, which is false and not a 404.
  EXPECT_EQ(gw("DELETE", "/webhdfs/v1/user/alice/d?op=DELETE&recursive=true").body,
            R"({"boolean":false})");
}

TEST_F(SandboxTest, BatchesRunOnTheClockAndLeaveAggregatedLogs) {
  // One script ends normally, one exits with code 1, and missing.py below is never uploaded, which
  // gives a success and two different ways to die.
  ASSERT_EQ(put("/user/alice/app.py", "print('hi')\n").status, 201);
  ASSERT_EQ(put("/user/alice/bad.py", "import sys\nsys.exit(1)\n").status, 201);
  Reply created = gw("POST", "/livy/v1/batches",
                     R"({"file":"hdfs://nn.sandbox.internal:8020/user/alice/app.py","args":["10"]})");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.header.Get("Location"), "/batches/0");
  // The creating request answers before an application exists, so the state is still "starting"
  // and the id null.
  EXPECT_EQ(created.JSON()["state"], "starting");
  EXPECT_TRUE(created.JSON()["appId"].is_null());
  // Batches are numbered from 0 in the order of their creation, so this one is 1 and the next is
  // 2.
  gw("POST", "/livy/v1/batches", R"({"file":"/user/alice/bad.py"})");
  gw("POST", "/livy/v1/batches", R"({"file":"/user/alice/missing.py"})");

  json ok = waitForEnd(0);
  EXPECT_EQ(ok["state"], "success");
  // The conversion to a string throws if the id is still null, so it is read from the final state
  // of the batch.
  std::string app = ok["appId"];
  EXPECT_EQ(waitForEnd(1)["state"], "dead");
  EXPECT_EQ(waitForEnd(2)["state"], "dead");

  std::string rm = "/resourcemanager/v1/cluster/apps/" + app;
  EXPECT_EQ(gw("GET", rm + "/state").body, R"({"state":"FINISHED"})");
  json report = gw("GET", rm).JSON()["app"];
  EXPECT_EQ(report["id"], app);
  EXPECT_EQ(report["finalStatus"], "SUCCEEDED");
  EXPECT_EQ(report["diagnostics"], "");
  EXPECT_EQ(report["logAggregationStatus"], "SUCCEEDED");
  json failed = gw("GET", "/resourcemanager/v1/cluster/apps/" +
                              gw("GET", "/livy/v1/batches/1").JSON()["appId"].get<std::string>())
                    .JSON()["app"];
  EXPECT_EQ(failed["state"], "FAILED");
  EXPECT_EQ(failed["finalStatus"], "FAILED");
  // The two spaces after "with" are part of the expected text.
  EXPECT_THAT(failed["diagnostics"].get<std::string>(), HasSubstr("exited with  exitCode: 1"));
  json attempt = gw("GET", rm + "/appattempts").JSON()["appAttempts"]["appAttempt"][0];
  EXPECT_THAT(attempt["logsLink"].get<std::string>(),
              HasSubstr("//worker1.sandbox.internal:8042/"));
  // 12 is the length of "application_". An id application_1_0009 would give
  // container_1_0009_01_000001.
  EXPECT_EQ(attempt["containerId"], "container_" + app.substr(12) + "_01_000001");

  json logs = gw("GET", "/webhdfs/v1/app-logs/livy/logs/" + app + "?op=LISTSTATUS").JSON();
  // An assertion, since the first entry is read next. The listing is sorted by name, which puts
  // worker1 first.
  ASSERT_EQ(logs["FileStatuses"]["FileStatus"].size(), 2u);
  std::string driver_node = logs["FileStatuses"]["FileStatus"][0]["pathSuffix"];
  EXPECT_EQ(driver_node, "worker1.sandbox.internal_45454");
  // Read directly from hdfs_, without the two gateway steps, to compare the stored bytes.
  Result<std::string> tfile = hdfs_.Read("/app-logs/livy/logs/" + app + "/" + driver_node);
  ASSERT_TRUE(tfile);
  // Only the first eight bytes are compared; the explicit length makes the expected string binary
  // data and not text ended by a zero byte.
  EXPECT_EQ(tfile.value().substr(0, 8), std::string("\xD1\x11\xD3\x68\x91\xB5\xD7\xB6", 8));

  json log = gw("GET", "/livy/v1/batches/0/log").JSON();
  EXPECT_EQ(log["from"], 0);
  EXPECT_EQ(log["log"][0], "stdout: ");
  // The total equals the number of lines returned, so the whole log came in one page.
  EXPECT_EQ(log["total"], log["log"].size());

  // Skips batch 0 and takes one batch, while the total still counts all three.
  json page = gw("GET", "/livy/v1/batches?from=1&size=1").JSON();
  EXPECT_EQ(page["from"], 1);
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["sessions"].size(), 1u);
  EXPECT_EQ(page["sessions"][0]["id"], 1);
}

TEST_F(SandboxTest, CancelRemovesTheSessionAndKillsTheApplication) {
  // The file was never uploaded, but the batch still gets an application id, which is what this
  // test needs from it.
  gw("POST", "/livy/v1/batches", R"({"file":"hdfs:///user/alice/none.py"})");
  std::string app;
  for (int i = 0; i < 200 && app.empty(); ++i) {
    json b = gw("GET", "/livy/v1/batches/0").JSON();
    // The id is null until the application is submitted, and the loop ends as soon as it is a
    // string. Polling at 10 ms, half a clock step, notices it soon.
    if (b["appId"].is_string()) app = b["appId"];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The requests below put the id into their paths and would ask for nothing useful without it.
  ASSERT_FALSE(app.empty());
  Reply deleted = gw("DELETE", "/livy/v1/batches/0");
  EXPECT_EQ(deleted.body, R"({"msg":"deleted"})");
  // Livy forgets the session, while YARN below still knows the application and reports how it
  // ended.
  EXPECT_EQ(gw("GET", "/livy/v1/batches/0").body, R"({"msg":"Session '0' not found."})");
  EXPECT_EQ(gw("GET", "/resourcemanager/v1/cluster/apps/" + app + "/state").body,
            R"({"state":"KILLED"})");
  json report = gw("GET", "/resourcemanager/v1/cluster/apps/" + app).JSON()["app"];
  EXPECT_EQ(report["finalStatus"], "KILLED");
  EXPECT_EQ(report["diagnostics"], "Application " + app + " was killed by user alice");
}

// With a lag the logs of an ended application appear later, and YARN says
// so meanwhile: NOT_START while it runs, RUNNING, then SUCCEEDED.
TEST_F(SandboxTest, LogAggregationCanLagBehindTheEnd) {
  // A second job runner on the same Hdfs, with a 400 ms lag; that is 20 clock steps, long enough
  // for polls every 10 ms to see the middle state. The fixture's own runner gets no batch in this
  // test.
  Jobs lagging(hdfs_, std::chrono::milliseconds(20), std::chrono::milliseconds(400));
  HttpRequest create{"POST", "", "", {}, R"({"file":"/user/alice/none.py"})"};
  // Called without the gateway, so the path lacks the /livy/v1 prefix and no credentials are
  // involved.
  ASSERT_EQ(lagging.Livy(create, "/batches").status, 201);
  HttpRequest get{"GET", "", "", {}, ""};
  std::string app;
  std::vector<std::string> seen;
  for (int i = 0; i < 400; ++i) {
    json b = json::parse(lagging.Livy(get, "/batches/0").body);
    if (app.empty() && b["appId"].is_string()) app = b["appId"];
    if (!app.empty()) {
      std::string status = json::parse(lagging.Yarn(get, "/cluster/apps/" + app).body)["app"]
                                                                                  ["logAggregationStatus"];
      // Only changes are recorded, so however many polls see the same status, it is listed once.
      if (seen.empty() || seen.back() != status) {
        seen.push_back(status);
        // The file is looked up after the status was read. For NOT_START the lag still lies ahead,
        // and for SUCCEEDED the file has to be there already.
        bool present = hdfs_.Read("/app-logs/livy/logs/" + app + "/worker1.sandbox.internal_45454")
                           .has_value();
        // While RUNNING the logs may appear at any moment.
        if (status != "RUNNING") {
          EXPECT_EQ(present, status == "SUCCEEDED") << status;
        }
      }
      if (status == "SUCCEEDED") break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The exact list also fails the test if a status was skipped, came back, or was not reached
  // before the loop ran out.
  EXPECT_EQ(seen, (std::vector<std::string>{"NOT_START", "RUNNING", "SUCCEEDED"}));
}

// Each service has its own error form: Livy a "msg" object, YARN a RemoteException, the kernel
// gateway "reason" and "message". The ids show two kinds of failure: 007 is a number without a
// session and keeps its zeros in the message, while 99999999999 is beyond the 32-bit maximum of
// 2147483647 and cannot be parsed.
TEST_F(SandboxTest, BadInputGetsTheServicesOwnErrors) {
  struct {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"POST", "/livy/v1/batches", "{bad", 400, nullptr},
      {"POST", "/livy/v1/batches", "[1]", 400, nullptr},
      {"POST", "/livy/v1/batches", R"({"args":["x"]})", 400,
       R"({"msg":"Rejected, Reason: requirement failed: File is required."})"},
      {"GET", "/livy/v1/batches/007", "", 404, R"({"msg":"Session '007' not found."})"},
      {"GET", "/livy/v1/batches/99999999999", "", 400,
       R"({"msg":"For input string: \"99999999999\""})"},
      {"GET", "/livy/v1/batches?from=abc", "", 400, R"({"msg":"For input string: \"abc\""})"},
      {"GET", "/resourcemanager/v1/cluster/apps/application_1_0009/state", "", 404,
       R"({"RemoteException":{"exception":"NotFoundException","message":"java.lang.Exception: app with id: application_1_0009 not found","javaClassName":"org.apache.hadoop.yarn.webapp.NotFoundException"}})"},
      {"POST", "/jkg/api/kernels", "{bad", 400,
       R"({"reason": "Bad Request", "message": "Invalid JSON in body of request"})"},
      {"GET", "/jkg/api/kernels/foo", "", 404, R"({"reason": "Not Found", "message": ""})"},
      {"POST", "/jkg/api/kernels/00000000-0000-4000-8000-000000000000/restart", "", 500,
       R"({"message": "Exception restarting kernel", "traceback": ""})"},
  };
  for (const auto& c : cases) {
    Reply r = gw(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
    // A null answer means the wording is not fixed; the body then has to be a bare JSON string,
    // not an object.
    if (c.answer) {
      EXPECT_EQ(r.body, c.answer) << c.path;
    } else {
      EXPECT_TRUE(r.JSON().is_string()) << r.body;
    }
  }
}

TEST_F(SandboxTest, AmbariAnswersOnItsOwnPort) {
  std::string ambari = "https://127.0.0.1:" + std::to_string(ambari_server_->port());
  Reply refused = call("GET", ambari + "/api/v1/clusters", "", "alice:wrong");
  // Wrong credentials give 403 with a JSON body here, where the gateway gives 401 and an empty
  // one.
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body,
            "{\n  \"status\": 403,\n  \"message\": \"Full authentication is required to access "
            "this resource\"\n}");
  json clusters = call("GET", ambari + "/api/v1/clusters").JSON();
  EXPECT_EQ(clusters["items"][0]["Clusters"]["cluster_name"], "sandbox");
  json config = call("GET", ambari + "/api/v1/clusters/sandbox/configurations/"
                                     "service_config_versions?is_current=true&service_name.in(HDFS)")
                    .JSON();
  // The position matters: core-site is expected as the second configuration.
  EXPECT_EQ(config["items"][0]["configurations"][1]["type"], "core-site");
  EXPECT_EQ(config["items"][0]["configurations"][1]["properties"]["fs.defaultFS"],
            kSandboxDefaultFS);
  json stacks = call("GET", ambari + "/api/v1/stacks?versions/Versions/active=true").JSON();
  EXPECT_EQ(stacks["items"][0]["versions"][0]["services"][0]["StackServices"]["service_version"],
            "3.1.1");
  EXPECT_EQ(call("GET", ambari + "/api/v1/clusters/other").status, 404);
}

TEST_F(SandboxTest, KernelsLiveAndAnswerKernelInfoOnTheirChannel) {
  Reply created = gw("POST", "/jkg/api/kernels", R"({"id":"","name":"python3"})");
  ASSERT_EQ(created.status, 201);
  std::string id = created.JSON()["id"];
  // The Location is the service's own path, without the gateway prefix, as with Livy's /batches/0.
  EXPECT_EQ(created.header.Get("Location"), "/api/kernels/" + id);
  EXPECT_EQ(created.JSON()["execution_state"], "starting");
  EXPECT_EQ(gw("GET", "/jkg/api/kernels").JSON()[0]["id"], id);
  EXPECT_EQ(gw("POST", "/jkg/api/kernels/" + id + "/interrupt").status, 204);
  // A restart keeps the kernel's id, so a client can go on using the same address.
  EXPECT_EQ(gw("POST", "/jkg/api/kernels/" + id + "/restart").JSON()["id"], id);
  EXPECT_EQ(gw("POST", "/jkg/api/kernels", R"({"name":"nosuch"})").status, 500);

  namespace asio = boost::asio;
  namespace beast = boost::beast;
  // The context is never run: each socket call below is synchronous.
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(ca_file_);
  tls.set_verify_mode(asio::ssl::verify_peer);
  // Opens a channel in three layers, each needing the one below: TCP connect, TLS handshake,
  // WebSocket upgrade. Failures of the first two throw; the outcome of the upgrade is returned, so
  // that the caller can also expect a refusal.
  auto open = [&](const std::string& kernel) {
    auto ws = std::make_unique<
        beast::websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>>>(io, tls);
    asio::ip::tcp::resolver resolver(io);
    asio::connect(beast::get_lowest_layer(*ws),
                  resolver.resolve("127.0.0.1", std::to_string(knox_->port())));
    ws->next_layer().handshake(asio::ssl::stream_base::client);
    // The credentials travel in the HTTP upgrade request, so the decorator must be set before the
    // handshake.
    ws->set_option(beast::websocket::stream_base::decorator(
        [](beast::websocket::request_type& req) {
          req.set(beast::http::field::authorization, frame::BasicAuthValue("alice", "s3cret"));
        }));
    beast::error_code ec;
    ws->handshake("127.0.0.1", "/gateway/default/jkgws/api/kernels/" + kernel + "/channels", ec);
    return std::make_pair(std::move(ws), ec);
  };
  auto [ws, ec] = open(id);
  ASSERT_FALSE(ec) << ec.message();
  json request = {{"header",
                   {{"msg_id", "m-1"}, {"msg_type", "kernel_info_request"}, {"username", "alice"},
                    {"session", ""}, {"date", "2024-01-01T00:00:00Z"}, {"version", "5.0"}}},
                  {"parent_header", json::object()}, {"channel", "shell"},
                  {"content", json::object()}, {"metadata", nullptr}, {"buffers", nullptr}};
  // The buffer refers to a temporary string, which is fine because write() is synchronous and ends
  // before the full expression does.
  ws->write(asio::buffer(request.dump() + "\n"));
  std::vector<std::string> seen;
  json reply;
  // Reads until the reply arrives; a closed connection makes read() throw, which ends the test.
  while (reply.is_null()) {
    beast::flat_buffer buf;
    ws->read(buf);
    json m = json::parse(beast::buffers_to_string(buf.data()));
    // Notes the type with the id of the request that caused it; a message without a parent id ends
    // in a bare colon.
    seen.push_back(m["msg_type"].get<std::string>() + ":" +
                   m["parent_header"].value("msg_id", ""));
    if (m["msg_type"] == "kernel_info_reply") reply = m;
  }
  // Status messages come first, some for requests the client never sent.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0].substr(0, 7), "status:");
  EXPECT_NE(seen[0], "status:m-1");
  // The reply is the last entry, so the one before it must be the status raised by this very
  // request.
  EXPECT_EQ(seen[seen.size() - 2], "status:m-1");
  EXPECT_EQ(reply["parent_header"]["msg_id"], "m-1");
  EXPECT_EQ(reply["content"]["language_info"]["codemirror_mode"]["name"], "ipython");
  EXPECT_EQ(reply["channel"], "shell");
  // Closes the channel before its kernel is deleted.
  ws.reset();

  EXPECT_EQ(gw("DELETE", "/jkg/api/kernels/" + id).status, 204);
  EXPECT_EQ(gw("GET", "/jkg/api/kernels/" + id).status, 404);
  auto [gone, refused] = open(id);
  // The upgrade has to fail once the kernel is gone; the error code is true when it holds an
  // error.
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace mc::sandbox
