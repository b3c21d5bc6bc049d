#include "clients/kernel_gateway/channel.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>
#include <mutex>
#include <thread>

#include "frame/http/header.h"
#include "testing/test_ca.h"

namespace mc::clients::kernel_gateway {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A one-connection wss server on 127.0.0.1: records the upgrade request,
// reads one message and answers with the scripted frames ("{ID}" becomes
// the message's header.msg_id), then waits for the client to go.
class FakeChannelServer {
 public:
  enum class Mode { kAnswer, kSilent, kDecline };

  FakeChannelServer(Mode mode, std::vector<std::string> frames,
                    const testing::TestCA& ca = testing::SharedTestCA(),
                    std::vector<std::string> names = {"127.0.0.1", "localhost"})
      : mode_(mode),
        frames_(std::move(frames)),
        cert_(ca.Issue(names)),
        ctx_(ssl::context::tls_server),
        acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    SSL_CTX_use_certificate(ctx_.native_handle(), cert_->cert());
    SSL_CTX_use_PrivateKey(ctx_.native_handle(), cert_->key());
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeChannelServer() {
    // Wakes a blocked accept or read.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    int fd = conn_fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
  }

  int port() const { return port_; }
  std::string URL() const {
    return "wss://127.0.0.1:" + std::to_string(port_) +
           "/gateway/default/jkgws/api/kernels/k1/channels";
  }
  bool upgraded() {
    std::lock_guard<std::mutex> lock(mu_);
    return upgraded_;
  }
  http::request<http::string_body> request() {
    std::lock_guard<std::mutex> lock(mu_);
    return request_;
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  void serve() {
    boost::system::error_code ec;
    tcp::socket socket(ioc_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    conn_fd_ = socket.native_handle();
    if (mode_ == Mode::kSilent) {
      char c;
      socket.read_some(asio::buffer(&c, 1), ec);  // until the client goes
      while (!ec) socket.read_some(asio::buffer(&c, 1), ec);
      return;
    }
    beast::ssl_stream<tcp::socket> tls(std::move(socket), ctx_);
    tls.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::read(tls, buf, req, ec);
    if (ec) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      request_ = req;
    }
    if (mode_ == Mode::kDecline) {
      http::response<http::string_body> res(http::status::unauthorized, 11);
      res.body() = "<html>401</html>";
      res.prepare_payload();
      http::write(tls, res, ec);
      return;
    }
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(tls));
    ws.accept(req, ec);
    if (ec) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      upgraded_ = true;
    }
    beast::flat_buffer in;
    ws.read(in, ec);
    if (ec) return;
    std::string text = beast::buffers_to_string(in.data());
    {
      std::lock_guard<std::mutex> lock(mu_);
      received_ = text;
    }
    std::string id;
    try {
      id = nlohmann::json::parse(text)["header"]["msg_id"].get<std::string>();
    } catch (...) {
    }
    for (std::string f : frames_) {
      for (size_t at; (at = f.find("{ID}")) != std::string::npos;) {
        f.replace(at, 4, id);
      }
      ws.text(true);
      ws.write(asio::buffer(f), ec);
      if (ec) return;
    }
    while (!ec) {
      in.consume(in.size());
      ws.read(in, ec);
    }
  }

  Mode mode_;
  std::vector<std::string> frames_;
  std::unique_ptr<testing::KeyPair> cert_;
  asio::io_context ioc_;
  ssl::context ctx_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<int> conn_fd_{-1};
  std::thread thread_;
  std::mutex mu_;
  bool upgraded_ = false;
  http::request<http::string_body> request_;
  std::string received_;
};

// A CONNECT proxy for one tunnel, recording the CONNECT request.
class FakeProxy {
 public:
  FakeProxy()
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeProxy() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    for (int fd : {client_fd_.load(), upstream_fd_.load()}) {
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    thread_.join();
  }
  int port() const { return port_; }
  std::string target() {
    std::lock_guard<std::mutex> lock(mu_);
    return target_;
  }
  std::string authorization() {
    std::lock_guard<std::mutex> lock(mu_);
    return authorization_;
  }

 private:
  void serve() {
    boost::system::error_code ec;
    tcp::socket client(ioc_);
    acceptor_.accept(client, ec);
    if (ec) return;
    client_fd_ = client.native_handle();
    beast::flat_buffer buf;
    http::request_parser<http::empty_body> parser;
    http::read_header(client, buf, parser, ec);
    if (ec) return;
    std::string target(parser.get().target());
    {
      std::lock_guard<std::mutex> lock(mu_);
      target_ = target;
      authorization_ = std::string(parser.get()[http::field::proxy_authorization]);
    }
    tcp::socket upstream(ioc_);
    auto colon = target.rfind(':');
    tcp::resolver resolver(ioc_);
    asio::connect(upstream,
                  resolver.resolve(target.substr(0, colon), target.substr(colon + 1)),
                  ec);
    if (ec) return;
    upstream_fd_ = upstream.native_handle();
    asio::write(client,
                asio::buffer(std::string(
                    "HTTP/1.1 200 Connection established\r\n\r\n")),
                ec);
    if (ec) return;
    std::thread back([&] { relay(upstream, client); });
    relay(client, upstream);
    back.join();
  }
  static void relay(tcp::socket& from, tcp::socket& to) {
    char data[4096];
    boost::system::error_code ec;
    for (;;) {
      size_t n = from.read_some(asio::buffer(data), ec);
      if (ec) break;
      asio::write(to, asio::buffer(data, n), ec);
      if (ec) break;
    }
    to.shutdown(tcp::socket::shutdown_send, ec);
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> client_fd_{-1}, upstream_fd_{-1};
  std::mutex mu_;
  std::string target_, authorization_;
};

ChannelOptions trusting(const testing::TestCA& ca = testing::SharedTestCA()) {
  ChannelOptions o;
  o.roots.ca_file = ca.ca_file();
  o.handshake_limit = std::chrono::seconds(20);
  return o;
}

util::URL parse(const std::string& text) { return *util::Parse(text); }

const std::string kAuth = frame::BasicAuthValue("alice", "s3cret");

TEST(ChannelTest, OneExchangeWithTheAuthorizationHeaderOnly) {
  FakeChannelServer server(FakeChannelServer::Mode::kAnswer,
                           {R"({"msg_type":"status"})", R"({"reply":"{ID}"})"});
  auto channel = NewWebSocketDialer(trusting())->Dial(parse(server.URL()), kAuth);
  ASSERT_TRUE(channel) << channel.error().Text();
  ASSERT_FALSE((*channel)->WriteText(R"({"header":{"msg_id":"m-1"}})" "\n"));
  auto deadline = Clock::now() + std::chrono::seconds(10);
  auto first = (*channel)->Read(deadline);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, R"({"msg_type":"status"})");
  auto second = (*channel)->Read(deadline);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(*second, R"({"reply":"m-1"})");
  EXPECT_EQ(server.received(), R"({"header":{"msg_id":"m-1"}})" "\n");

  auto req = server.request();
  EXPECT_EQ(req.target(), "/gateway/default/jkgws/api/kernels/k1/channels");
  EXPECT_EQ(req[http::field::authorization], kAuth);
  EXPECT_EQ(req[http::field::host], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(req.count(http::field::sec_websocket_protocol), 0u);
  EXPECT_EQ(req.count(http::field::sec_websocket_extensions), 0u);
  EXPECT_EQ(req.count(http::field::origin), 0u);
}

TEST(ChannelTest, TheServerMustBeTrustedAndNamed) {
  testing::TestCA other("another CA");
  {
    FakeChannelServer server(FakeChannelServer::Mode::kAnswer, {});
    auto channel =
        NewWebSocketDialer(trusting(other))->Dial(parse(server.URL()), kAuth);
    ASSERT_FALSE(channel);
    EXPECT_NE(channel.error().Text().find("certificate verify failed"),
              std::string::npos)
        << channel.error().Text();
    EXPECT_FALSE(server.upgraded());
    EXPECT_EQ(server.request().count(http::field::authorization), 0u);
  }
  {
    FakeChannelServer server(FakeChannelServer::Mode::kAnswer, {},
                             testing::SharedTestCA(), {"example.com"});
    auto channel = NewWebSocketDialer(trusting())->Dial(parse(server.URL()), kAuth);
    ASSERT_FALSE(channel);
    EXPECT_EQ(server.request().count(http::field::authorization), 0u);
  }
}

TEST(ChannelTest, ASilentServerEndsTheHandshakeAtItsLimit) {
  FakeChannelServer server(FakeChannelServer::Mode::kSilent, {});
  ChannelOptions o = trusting();
  o.handshake_limit = milliseconds(300);
  auto start = Clock::now();
  auto channel = NewWebSocketDialer(o)->Dial(parse(server.URL()), kAuth);
  ASSERT_FALSE(channel);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(channel.error().Text().find("handshake not completed"),
            std::string::npos)
      << channel.error().Text();
}

TEST(ChannelTest, ADeclinedUpgradeShowsTheStatus) {
  FakeChannelServer server(FakeChannelServer::Mode::kDecline, {});
  auto channel = NewWebSocketDialer(trusting())->Dial(parse(server.URL()), kAuth);
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().Text(), "websocket: bad handshake (401 Unauthorized)");
}

TEST(ChannelTest, AReadEndsAtTheDeadline) {
  FakeChannelServer server(FakeChannelServer::Mode::kAnswer, {});
  auto channel = NewWebSocketDialer(trusting())->Dial(parse(server.URL()), kAuth);
  ASSERT_TRUE(channel) << channel.error().Text();
  ASSERT_FALSE((*channel)->WriteText("{}\n"));
  auto start = Clock::now();
  auto read = (*channel)->Read(start + milliseconds(300));
  ASSERT_FALSE(read);
  EXPECT_GE(Clock::now() - start, milliseconds(290));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(read.error().Text().find("i/o timeout"), std::string::npos)
      << read.error().Text();
  EXPECT_TRUE((*channel)->Read(Clock::now() + milliseconds(10)).error());
}

TEST(ChannelTest, ThroughAProxyTunnel) {
  FakeChannelServer server(FakeChannelServer::Mode::kAnswer, {"hello {ID}"});
  FakeProxy proxy;
  ChannelOptions o = trusting();
  o.proxy = parse("http://pu:p%40ss@127.0.0.1:" + std::to_string(proxy.port()));
  auto channel = NewWebSocketDialer(o)->Dial(parse(server.URL()), kAuth);
  ASSERT_TRUE(channel) << channel.error().Text();
  ASSERT_FALSE((*channel)->WriteText(R"({"header":{"msg_id":"m-2"}})"));
  auto read = (*channel)->Read(Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(*read, "hello m-2");
  EXPECT_EQ(proxy.target(), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(proxy.authorization(), frame::BasicAuthValue("pu", "p@ss"));
}

TEST(ChannelTest, OnlyWssIsDialled) {
  auto channel = NewWebSocketDialer(trusting())->Dial(
      parse("ws://127.0.0.1:1/gateway/default/jkgws/api/kernels/k1/channels"),
      kAuth);
  ASSERT_FALSE(channel);
  EXPECT_NE(channel.error().Text().find("only wss"), std::string::npos);
}

}  // namespace
}  // namespace mc::clients::kernel_gateway
