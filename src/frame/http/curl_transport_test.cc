#include "frame/http/curl_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/http/header.h"
#include "frame/http/http_client.h"
#include "testing/fake_server.h"
#include "testing/raw_tls_server.h"

namespace mc::frame {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::RawReply;
using mc::testing::RawTLSServer;
using mc::testing::ReceivedRequest;
using mc::testing::SharedTestCA;
using mc::testing::TestCA;

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = *util::Parse(url);
  return r;
}

Result<std::string> fetch(Transport& t, const HttpRequest& r) {
  auto resp = t.RoundTrip(r);
  if (!resp) return resp.error();
  return ReadAll(*resp->body);
}

TEST(CurlTransportTest, TrustsOnlyTheConfiguredRoots) {
  FakeServer trusted;
  trusted.On("GET", "/", Answer::Text(200, "hello"));
  TestCA stranger("unknown CA");
  FakeServer untrusted(stranger);
  untrusted.On("GET", "/", Answer::Text(200, "hello"));
  // A certificate for another name than the one dialled.
  FakeServer misnamed(SharedTestCA(), {"cluster.example.com"});

  MapEnvironment env({{"SSL_CERT_FILE", SharedTestCA().ca_file()}});
  CurlTransport transport(TLSRootsFromEnvironment(env));
  EXPECT_EQ(*fetch(transport, get(trusted.URL() + "/")), "hello");

  auto refused = fetch(transport, get(untrusted.URL() + "/"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("certificate"), std::string::npos)
      << refused.error().Text();
  EXPECT_EQ(untrusted.RequestCount(), 0u);

  auto wrong_name = fetch(transport, get(misnamed.URL() + "/"));
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(misnamed.RequestCount(), 0u);

  // Without the override the test CA is unknown.
  CurlTransport system_roots;
  EXPECT_FALSE(fetch(system_roots, get(trusted.URL() + "/")));
}

TEST(CurlTransportTest, PathsAndQueriesAreSentAsGiven) {
  FakeServer server;
  auto transport = mc::testing::NewTestTransport();
  for (std::string target :
       {"/a/../b/./c", "/batches/%2E%2E/x", "/v1/a%2Fb%3Fop%3DDELETE?op=OPEN&x=%2F",
        "/sp%20ace"}) {
    auto got = fetch(*transport, get(server.URL() + target));
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(server.Requests().back().Target(), target);
  }
}

TEST(CurlTransportTest, SendsOnlyTheRequestsOwnHeaders) {
  FakeServer server;
  auto transport = mc::testing::NewTestTransport();

  HttpRequest put = get(server.URL() + "/p");
  put.method = "PUT";
  put.header.Add("X-Two", "1");
  put.header.Add("X-Two", "2");
  ASSERT_TRUE(fetch(*transport, put));
  auto r = server.Requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.HeaderCount("Accept"), 0u);
  EXPECT_EQ(r.HeaderCount("Content-Type"), 0u);
  EXPECT_EQ(r.HeaderCount("Expect"), 0u);
  EXPECT_EQ(r.Header("Content-Length"), "0");
  EXPECT_EQ(r.HeaderCount("X-Two"), 2u);

  HttpRequest del = get(server.URL() + "/d");
  del.method = "DELETE";
  ASSERT_TRUE(fetch(*transport, del));
  EXPECT_EQ(server.Requests().back().method, "DELETE");
  EXPECT_EQ(server.Requests().back().HeaderCount("Content-Length"), 0u);

  // A value cannot smuggle in header lines.
  HttpRequest bad = get(server.URL() + "/x");
  bad.header.Add("X-User", "bob\r\nAuthorization: Basic x");
  auto refused = transport->RoundTrip(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "net/http: invalid header field value for \"X-User\"");
  HttpRequest bad_method = get(server.URL() + "/x");
  bad_method.method = "GET /other HTTP/1.1\r\n";
  EXPECT_FALSE(transport->RoundTrip(bad_method));
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(CurlTransportTest, StreamsBodiesBothWays) {
  FakeServer server;
  server.On("PUT", "/up", [](const mc::testing::ReceivedRequest& r) {
    return Answer::Text(201, std::to_string(r.body.size()));
  });
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  server.On("GET", "/big", Answer::Text(200, big));
  auto transport = mc::testing::NewTestTransport();

  HttpRequest up = get(server.URL() + "/up");
  up.method = "PUT";
  up.header.Set("Content-Type", "application/octet-stream");
  up.body = std::shared_ptr<Reader>(std::make_shared<StringReader>(big));
  EXPECT_EQ(*fetch(*transport, up), std::to_string(big.size()));
  auto received = server.Requests().back();
  EXPECT_EQ(received.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(received.HeaderCount("Content-Length"), 0u);
  EXPECT_EQ(received.body, big);

  // Read in small steps, so the transfer has to wait for the reader.
  auto resp = transport->RoundTrip(get(server.URL() + "/big"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 200);
  EXPECT_EQ(resp->status, "200 OK");
  EXPECT_EQ(resp->content_length, static_cast<int64_t>(big.size()));
  std::string got;
  char buf[1000];
  for (;;) {
    auto n = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, big);
}

TEST(CurlTransportTest, AStreamThatFailsAbortsTheUpload) {
  FakeServer server;
  class Failing : public Reader {
   public:
    Result<size_t> Read(char* buf, size_t n) override {
      if (calls_++ > 0) return Error::Failed("read error on data.csv");
      buf[0] = 'x';
      return std::min<size_t>(n, 1);
    }
    int calls_ = 0;
  };
  HttpRequest up = get(server.URL() + "/up");
  up.method = "PUT";
  up.body = std::shared_ptr<Reader>(std::make_shared<Failing>());
  auto resp = mc::testing::NewTestTransport()->RoundTrip(up);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Text(), "read error on data.csv");
}

TEST(CurlTransportTest, AConnectionDroppedMidBodyIsAReadError) {
  FakeServer server;
  Answer a = Answer::Text(200, std::string(50000, 'a'));
  a.drop_after = 1000;
  server.On("GET", "/cut", a);
  auto resp = mc::testing::NewTestTransport()->RoundTrip(get(server.URL() + "/cut"));
  ASSERT_TRUE(resp);
  Drained d = Drain(*resp->body);
  EXPECT_EQ(d.bytes, std::string(1000, 'a'));
  EXPECT_TRUE(d.error);
}

TEST(CurlTransportTest, ConcurrentRequestsOnOneClient) {
  FakeServer server;
  std::atomic<int> in_flight{0}, most{0};
  server.On("GET", "/slow", [&](const mc::testing::ReceivedRequest& r) {
    int now = ++in_flight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    --in_flight;
    return Answer::Text(200, r.raw_query);
  });
  HttpClient client(mc::testing::NewTestTransport());

  constexpr int kThreads = 6, kEach = 3;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string q = std::to_string(t) + "-" + std::to_string(i);
        auto resp = client.Do(get(server.URL() + "/slow?" + q));
        if (!resp) continue;
        auto body = ReadAll(*resp->body);
        if (body && *body == q) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), kThreads * kEach);
  EXPECT_GT(most.load(), 1);
}

// A plain TCP listener on 127.0.0.1 that records the bytes of each
// connection. Answers each with an empty 200 response unless `silent`, in
// which case it accepts and never says a word.
class RawListener {
 public:
  explicit RawListener(bool silent) : silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawListener() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : clients_) ::close(c);
  }
  int port() const { return port_; }
  int Accepted() const { return accepted_; }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      clients_.push_back(c);
      if (silent_) continue;
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        received_ += got;
      }
      static constexpr char kAnswer[] =
          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::send(c, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    }
  }

  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> clients_;
  std::mutex mu_;
  std::string received_;
  std::thread thread_;
};

TEST(CurlTransportTest, AConnectionThatNeverCompletesTimesOut) {
  RawListener silent(/*silent=*/true);
  MapEnvironment env({{"SSL_CERT_FILE", SharedTestCA().ca_file()}});
  CurlTransport transport(TLSRootsFromEnvironment(env),
                          std::chrono::milliseconds(300));
  HttpClient client(std::make_shared<CurlTransport>(
      TLSRootsFromEnvironment(env), std::chrono::milliseconds(300)));
  const std::string url =
      "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  auto start = std::chrono::steady_clock::now();
  auto resp = client.Do(get(url));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(resp);
  EXPECT_EQ(silent.Accepted(), 1);
  EXPECT_TRUE(resp.error().Text().starts_with("Get \"" + url + "\": "))
      << resp.error().Text();
  EXPECT_NE(resp.error().Text().find("time"), std::string::npos)
      << resp.error().Text();
  EXPECT_LT(took, std::chrono::seconds(10));

  // The limit is on connecting only: a slow answer is waited for.
  FakeServer slow;
  Answer late = Answer::Text(200, "late");
  late.delay = std::chrono::milliseconds(900);
  slow.On("GET", "/slow", late);
  EXPECT_EQ(*fetch(transport, get(slow.URL() + "/slow")), "late");
}

TEST(CurlTransportTest, TheURLsUserInformationIsNeverSentByTheTransport) {
  RawListener plain(/*silent=*/false);
  auto transport = mc::testing::NewTestTransport();
  auto got = fetch(*transport, get("http://bob:s3cret@127.0.0.1:" +
                                   std::to_string(plain.port()) + "/x"));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(plain.Received().starts_with("GET /x HTTP/1.1\r\n"))
      << plain.Received();
  EXPECT_EQ(plain.Received().find("Authorization"), std::string::npos)
      << plain.Received();

  // Through the client, neither the user information nor a header goes to
  // a plain HTTP server.
  HttpClient client(transport);
  HttpRequest r = get("http://bob:s3cret@127.0.0.1:" +
                      std::to_string(plain.port()) + "/y");
  r.header.Set("Authorization", BasicAuthValue("bob", "s3cret"));
  ASSERT_TRUE(client.Do(r));
  EXPECT_EQ(plain.Received().find("Authorization"), std::string::npos)
      << plain.Received();
}

TEST(CurlTransportTest, ARedirectToPlainHTTPIsRefusedBeforeSending) {
  RawListener plain(/*silent=*/false);
  FakeServer server;
  const std::string target =
      "http://127.0.0.1:" + std::to_string(plain.port()) + "/plain";
  server.On("POST", "/login", Answer::Redirect(307, target));
  HttpClient client(mc::testing::NewTestTransport());
  HttpRequest r = get(server.URL() + "/login");
  r.method = "POST";
  r.body = BytesBody("password=s3cret");
  auto resp = client.Do(r);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Text(),
            "Post \"" + target +
                "\": refused to follow a redirect that leaves https");
  EXPECT_EQ(plain.Accepted(), 0);
}

// A gateway that keeps connections alive and drops one without a word once
// it has read a request that changes something: libcurl would send such a
// request again on a new connection when the dropped one was reused.
TEST(CurlTransportTest, ARequestThatChangesTheClusterGoesOutOnce) {
  enum BodyKind { kNone, kBytes, kStream };
  struct Case {
    std::string method;
    BodyKind body;
    std::string operation;
  } cases[] = {
      {"PUT", kNone, "Put"},       // WebHDFS MKDIRS, RENAME, CREATE
      {"DELETE", kNone, "Delete"},  // WebHDFS DELETE, a Livy batch
      {"POST", kBytes, "Post"},     // a Livy batch, a kernel
      {"PUT", kBytes, "Put"},
      {"POST", kStream, "Post"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.body));
    RawTLSServer server([](const ReceivedRequest& r) {
      return r.method == "GET" ? RawReply::HTTP(200, "{}") : RawReply::Drop();
    });
    mc::testing::RecordingClock clock;
    mc::testing::FixedRandom random(0);
    HttpClient client(mc::testing::NewTestTransport(), {"127.0.0.1"},
                      {kMaxRetries, &clock, &random});
    // Leaves a connection alive in the pool.
    auto warm = client.Do(get(server.URL() + "/home"));
    ASSERT_TRUE(warm) << warm.error().Text();
    ASSERT_TRUE(ReadAll(*warm->body));
    warm->body.reset();

    HttpRequest r = get(server.URL() + "/change");
    r.method = c.method;
    if (c.body == kBytes) r.body = BytesBody("{\"file\":\"x.py\"}");
    if (c.body == kStream) {
      r.body = std::shared_ptr<Reader>(std::make_shared<StringReader>("data"));
    }
    auto resp = client.Do(r);
    ASSERT_FALSE(resp);
    EXPECT_EQ(server.Count(c.method), 1u);
    EXPECT_TRUE(resp.error().IsUnanswered());
    const std::string& text = resp.error().Text();
    EXPECT_TRUE(text.starts_with(c.operation + " \"" + server.URL() +
                                 "/change\": "))
        << text;
    EXPECT_TRUE(text.ends_with(std::string("; ") + kMayHaveBeenCarriedOut))
        << text;
    EXPECT_TRUE(clock.Pauses().empty());
  }

  // Where nothing listens nothing went out, and the failure says no more.
  int port = 0;
  {
    RawListener gone(/*silent=*/true);
    port = gone.port();
  }
  HttpRequest r = get("https://127.0.0.1:" + std::to_string(port) + "/x");
  r.method = "PUT";
  auto refused = HttpClient(mc::testing::NewTestTransport()).Do(r);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().IsConnection());
  EXPECT_EQ(refused.error().Text().find(kMayHaveBeenCarriedOut),
            std::string::npos)
      << refused.error().Text();
}

// A byte that arrives inside the status line or a header line moves the
// transfer on as much as a byte of the body, though no line is complete.
TEST(CurlTransportTest, AHeadThatTricklesInIsNotAStall) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  const std::string rest = "Content-Length: 2\r\n\r\nok";
  const std::string slow_header = "X-Slow: " + std::string(20, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    size_t trickle_from;
  } cases[] = {
      {"status line", status + rest, 0},
      {"header line", status + slow_header + rest, status.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawTLSServer server([&c](const ReceivedRequest&) {
      RawReply reply;
      reply.bytes = c.bytes;
      reply.trickle_from = c.trickle_from;
      reply.trickle = 16;  // 1.6 s within one line, against a 1 s limit
      reply.gap = std::chrono::milliseconds(100);
      return reply;
    });
    MapEnvironment env({{"SSL_CERT_FILE", SharedTestCA().ca_file()}});
    CurlTransport transport(TLSRootsFromEnvironment(env), kConnectTimeout,
                            std::chrono::seconds(1));
    auto got = fetch(transport, get(server.URL() + "/slow-head"));
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, "ok");
  }
}

}  // namespace
}  // namespace mc::frame
