// The repeating of requests that are safe to repeat, and the stall limit,
// against the fake gateway.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "frame/http/curl_transport.h"
#include "frame/http/http_client.h"
#include "testing/fake_server.h"

namespace mc::frame {
namespace {

using namespace std::chrono_literals;
using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::FixedRandom;
using mc::testing::ReceivedRequest;
using mc::testing::RecordingClock;

HttpRequest request(const std::string& method, const std::string& url) {
  HttpRequest r;
  r.method = method;
  r.url = *util::Parse(url);
  return r;
}

// Answers a path from a script, one entry per request; the last entry
// answers every request after it.
void script(FakeServer& server, const std::string& path,
            std::vector<Answer> answers) {
  auto next = std::make_shared<std::atomic<size_t>>(0);
  server.On("*", path, [answers, next](const ReceivedRequest&) {
    size_t i = (*next)++;
    return answers[std::min(i, answers.size() - 1)];
  });
}

Answer status(int code, std::string body) {
  return Answer::Text(code, std::move(body));
}

class RetryTest : public ::testing::Test {
 protected:
  HttpClient client(int retries) {
    RetryPolicy policy;
    policy.retries = retries;
    policy.clock = &clock_;
    policy.random = &no_jitter_;
    return HttpClient(mc::testing::NewTestTransport(), {"127.0.0.1"}, policy);
  }

  RecordingClock clock_;
  FixedRandom no_jitter_{0};
};

TEST_F(RetryTest, AnswersAndAttempts) {
  Answer busy_for_7 = status(503, "busy");
  busy_for_7.WithHeader("Retry-After", "7");
  Answer busy_for_long = status(503, "busy");
  busy_for_long.WithHeader("Retry-After", "3600");
  Answer busy_dated = status(503, "busy");
  busy_dated.WithHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT");
  struct Case {
    const char* name;
    std::string method;
    int retries;
    std::vector<Answer> answers;
    int want_status;
    std::string want_body;
    size_t want_attempts;
    std::vector<std::chrono::milliseconds> want_pauses;
  } cases[] = {
      {"502 then success", "GET", 2, {status(502, "a"), status(200, "ok")},
       200, "ok", 2, {1000ms}},
      {"503 then success", "GET", 2, {status(503, "a"), status(200, "ok")},
       200, "ok", 2, {1000ms}},
      {"504 twice then success", "GET", 2,
       {status(504, "a"), status(504, "b"), status(200, "ok")}, 200, "ok", 3,
       {1000ms, 3000ms}},
      {"503 three times: the last answer stands", "GET", 2,
       {status(503, "first"), status(503, "second"), status(503, "third")},
       503, "third", 3, {1000ms, 3000ms}},
      {"HEAD is repeated too", "HEAD", 2, {status(502, ""), status(200, "")},
       200, "", 2, {1000ms}},
      {"POST answered 503 is not repeated", "POST", 2,
       {status(503, "busy"), status(201, "created twice")}, 503, "busy", 1, {}},
      {"PUT answered 504 is not repeated", "PUT", 2,
       {status(504, "late"), status(201, "")}, 504, "late", 1, {}},
      {"DELETE answered 502 is not repeated", "DELETE", 2,
       {status(502, "bad"), status(200, "")}, 502, "bad", 1, {}},
      {"500 is the service's own failure", "GET", 2,
       {status(500, "boom"), status(200, "ok")}, 500, "boom", 1, {}},
      {"404 is an answer", "GET", 2, {status(404, "gone"), status(200, "ok")},
       404, "gone", 1, {}},
      {"Retry-After in seconds is honoured", "GET", 2,
       {busy_for_7, status(200, "ok")}, 200, "ok", 2, {7000ms}},
      {"Retry-After is capped at 30 s", "GET", 2,
       {busy_for_long, status(200, "ok")}, 200, "ok", 2, {30000ms}},
      {"Retry-After as a date takes the usual pause", "GET", 2,
       {busy_dated, status(200, "ok")}, 200, "ok", 2, {1000ms}},
      {"MC_RETRIES=0: exactly one attempt", "GET", 0,
       {status(503, "busy"), status(200, "ok")}, 503, "busy", 1, {}},
      {"more retries: pauses grow threefold up to 30 s", "GET", 5,
       {status(503, "1"), status(503, "2"), status(503, "3"), status(503, "4"),
        status(503, "5"), status(200, "ok")},
       200, "ok", 6, {1000ms, 3000ms, 9000ms, 27000ms, 30000ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    RecordingClock clock;
    script(server, "/x", c.answers);
    RetryPolicy policy;
    policy.retries = c.retries;
    policy.clock = &clock;
    policy.random = &no_jitter_;
    HttpClient http(mc::testing::NewTestTransport(), {"127.0.0.1"}, policy);
    HttpRequest r = request(c.method, server.URL() + "/x");
    if (c.method != "GET" && c.method != "HEAD") r.body = BytesBody("{}");
    auto resp = http.Do(r);
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(resp->status_code, c.want_status);
    EXPECT_EQ(*ReadAll(*resp->body), c.want_body);
    EXPECT_EQ(server.RequestCount(), c.want_attempts);
    EXPECT_EQ(clock.Pauses(), c.want_pauses);
  }
}

// The spread of a pause stays within the 30 s cap, also where the pause
// itself reaches it, and a Retry-After is what it asks for, capped.
TEST_F(RetryTest, PausesSpreadAtRandomWithinTheCap) {
  FixedRandom least(0x00), half(0x80), most(0xFF);
  struct Case {
    int retry;
    std::string retry_after;  // none when empty
    std::chrono::milliseconds lo, hi;
  } cases[] = {
      {1, "", 1000ms, 1200ms},   {2, "", 3000ms, 3600ms},
      {3, "", 9000ms, 10800ms},  {4, "", 24600ms, 30000ms},
      {5, "", 24000ms, 30000ms}, {10, "", 24000ms, 30000ms},
      {1, "7", 7000ms, 7000ms},  {10, "29", 29000ms, 29000ms},
      {2, "30", 30000ms, 30000ms}, {1, "3600", 30000ms, 30000ms},
      {1, "0", 0ms, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.retry) + " " + c.retry_after);
    HttpResponse answer;
    answer.status_code = 503;
    if (!c.retry_after.empty()) answer.header.Set("Retry-After", c.retry_after);
    for (FixedRandom* random : {&least, &half, &most}) {
      const auto pause =
          RetryPause(c.retry, c.retry_after.empty() ? nullptr : &answer, *random);
      EXPECT_GE(pause, c.lo);
      EXPECT_LE(pause, c.hi);
    }
  }
  // Clients that all reached the longest pause still come back apart, and
  // a short pause only grows.
  for (int retry : {1, 3, 5, 10}) {
    SCOPED_TRACE(retry);
    EXPECT_NE(RetryPause(retry, nullptr, half), RetryPause(retry, nullptr, least));
    EXPECT_NE(RetryPause(retry, nullptr, most), RetryPause(retry, nullptr, half));
  }
  EXPECT_GT(RetryPause(1, nullptr, most), RetryPause(1, nullptr, least));
}

TEST_F(RetryTest, ARedirectChainIsRepeatedFromItsFirstRequest) {
  FakeServer server;
  server.On("GET", "/start", Answer::Redirect(302, "/final"));
  script(server, "/final", {status(503, "busy"), status(200, "ok")});
  auto resp = client(2).Do(request("GET", server.URL() + "/start"));
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(*ReadAll(*resp->body), "ok");
  std::vector<std::string> paths;
  for (const auto& r : server.Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/start", "/final", "/start",
                                             "/final"}));
}

// A port on which nothing listens (until a test starts something there).
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(RetryTest, ARefusedConnectionIsTriedAgainOnceTheServerListens) {
  const int port = freePort();
  std::unique_ptr<FakeServer> server;
  clock_.OnSleep([&] {
    if (server) return;
    server = std::make_unique<FakeServer>(mc::testing::SharedTestCA(),
                                          std::vector<std::string>{"127.0.0.1"},
                                          port);
    server->On("GET", "/x", status(200, "up"));
  });
  auto resp =
      client(2).Do(request("GET", "https://127.0.0.1:" + std::to_string(port) + "/x"));
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(*ReadAll(*resp->body), "up");
  EXPECT_EQ(clock_.Pauses(), (std::vector<std::chrono::milliseconds>{1000ms}));
  EXPECT_EQ(server->RequestCount(), 1u);
}

// Accepts connections and closes each at once, in the middle of the TLS
// handshake the client begins.
class HangUpServer {
 public:
  HangUpServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        if (stop_) {
          close(c);
          return;
        }
        char buf[512];
        (void)!read(c, buf, sizeof buf);  // the client's hello
        ++accepted_;
        close(c);
      }
    });
  }
  ~HangUpServer() {
    stop_ = true;
    // Wakes the accept with one last connection.
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    thread_.join();
    close(c);
    close(fd_);
  }
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(RetryTest, AHandshakeCutOffIsTriedAgainAndTheLastFailureStands) {
  HangUpServer server;
  auto once = client(0).Do(request("GET", server.URL() + "/x"));
  ASSERT_FALSE(once);
  EXPECT_EQ(server.accepted(), 1);

  auto resp = client(2).Do(request("GET", server.URL() + "/x"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(server.accepted(), 1 + 3);
  EXPECT_EQ(resp.error().Text(), once.error().Text());
  EXPECT_EQ(clock_.Pauses(),
            (std::vector<std::chrono::milliseconds>{1000ms, 3000ms}));

  // Not for a request that is not safe to repeat.
  HttpRequest post = request("POST", server.URL() + "/x");
  post.body = BytesBody("{}");
  EXPECT_FALSE(client(2).Do(post));
  EXPECT_EQ(server.accepted(), 1 + 3 + 1);
}

TEST_F(RetryTest, ADownloadCutOffAfterItsFirstBytesIsNotRepeated) {
  FakeServer server;
  Answer cut = status(200, "0123456789");
  cut.drop_after = 4;
  server.On("GET", "/x", cut);
  auto resp = client(2).Do(request("GET", server.URL() + "/x"));
  ASSERT_TRUE(resp);
  Drained body = Drain(*resp->body);
  EXPECT_EQ(body.bytes, "0123");
  EXPECT_TRUE(body.error);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_TRUE(clock_.Pauses().empty());
}

class StallTest : public ::testing::Test {
 protected:
  // A client whose transfers stall after one second, repeating nothing.
  HttpClient client_{std::make_shared<CurlTransport>(
                         TLSRoots{mc::testing::SharedTestCA().ca_file(), ""},
                         kConnectTimeout, std::chrono::seconds(1)),
                     {"127.0.0.1"}};
};

TEST_F(StallTest, AnAnswerThatNeverComesFailsAfterTheLimit) {
  FakeServer server;
  Answer late = status(200, "too late");
  late.delay = 2500ms;
  server.On("*", "/x", late);
  auto resp = client_.Do(request("GET", server.URL() + "/x"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Text(),
            "Get \"" + server.URL() + "/x\": no data received for 1 seconds");
  // Nothing was answered: a GET may go again.
  EXPECT_TRUE(resp.error().IsConnection());

  HttpRequest put = request("PUT", server.URL() + "/x");
  put.body = BytesBody("data");
  auto unanswered_put = client_.Do(put);
  ASSERT_FALSE(unanswered_put);
  // It may have been carried out all the same, and says so.
  EXPECT_EQ(unanswered_put.error().Text(),
            "Put \"" + server.URL() +
                "/x\": no data received for 1 seconds; no answer came, so the "
                "request may have been carried out");
  EXPECT_TRUE(unanswered_put.error().IsUnanswered());
}

TEST_F(StallTest, ABodyThatStopsHalfWayFailsAfterTheLimit) {
  FakeServer server;
  Answer half = status(200, "0123456789");
  half.stall_after = 5;
  half.hold = 2500ms;
  server.On("GET", "/x", half);
  auto resp = client_.Do(request("GET", server.URL() + "/x"));
  ASSERT_TRUE(resp) << resp.error().Text();
  Drained body = Drain(*resp->body);
  EXPECT_EQ(body.bytes, "01234");
  EXPECT_EQ(body.error.Text(), "no data received for 1 seconds");
}

// Hands out its bytes one at a time with a pause before each.
class TrickleReader : public Reader {
 public:
  TrickleReader(std::string text, std::chrono::milliseconds pause)
      : text_(std::move(text)), pause_(pause) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == text_.size() || n == 0) return size_t{0};
    std::this_thread::sleep_for(pause_);
    buf[0] = text_[pos_++];
    return size_t{1};
  }

 private:
  std::string text_;
  size_t pos_ = 0;
  std::chrono::milliseconds pause_;
};

TEST_F(StallTest, AnUploadThatKeepsSendingIsNotStalled) {
  FakeServer server;
  server.On("PUT", "/x", [](const ReceivedRequest& r) {
    return Answer::Text(201, "got " + r.body);
  });
  HttpRequest put = request("PUT", server.URL() + "/x");
  // Four times the limit in all, never more than a third of it between
  // bytes.
  put.body = std::shared_ptr<Reader>(
      std::make_shared<TrickleReader>("abcdefghijkl", 330ms));
  auto resp = client_.Do(put);
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->status_code, 201);
  EXPECT_EQ(*ReadAll(*resp->body), "got abcdefghijkl");
}

}  // namespace
}  // namespace mc::frame
