/*
 * Accepts TCP connections on the loopback address and gives each one a thread that does the TLS
 * handshake, reads requests with Beast and passes them to a Service. acceptLoop creates the
 * threads, serve owns a connection's socket from start to close, and converse runs the request
 * loop, which ends early when a connection becomes a WebSocket. The list of connections and their
 * descriptors is shared between these threads and Stop under mu. Stop relies on blocking calls
 * returning once their socket is shut down, and then joins the threads.
 */
#include "sandbox/https_server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <exception>
#include <list>

#include "util/strings.h"
#include "util/url.h"

namespace mc::sandbox {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Large enough for any file a demo uploads; the body is held in memory.
constexpr uint64_t kMaxBody = 256ull * 1024 * 1024;
// An idle connection (or a silent WebSocket peer) is dropped after this.
constexpr int kIdleSeconds = 120;

using SslStream = beast::ssl_stream<tcp::socket>;

// Wraps the stream that converse keeps on its stack, so a channel must not be used after Talk
// returns.
class WebSocketChannel : public MessageChannel {
 public:
  explicit WebSocketChannel(websocket::stream<SslStream&>& ws) : ws_(ws) {}
  Error Send(const std::string& text) override {
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
    if (ec) return Error::Failed(ec.message());
    return Error();
  }
  Result<std::string> Receive() override {
    beast::flat_buffer buf;
    beast::error_code ec;
    ws_.read(buf, ec);
    // A clean close and a failed read look alike to the caller: both end the input.
    if (ec) return Error::EndOfInput(ec.message());
    return beast::buffers_to_string(buf.data());
  }

 private:
  websocket::stream<SslStream&>& ws_;
};

HttpRequest toRequest(const http::request<http::string_body>& req) {
  HttpRequest r;
  r.method = std::string(req.method_string());
  std::string target(req.target());
  size_t q = target.find('?');
  // Without a question mark q is npos, and substr then takes the whole target.
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  for (const auto& f : req) {
    r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  r.body = req.body();
  return r;
}

template <class Stream>
void writeResponse(Stream& stream, const HttpResponse& answer, unsigned version,
                   bool keep_alive, beast::error_code& ec) {
  http::response<http::string_body> res{static_cast<http::status>(answer.status),
                                        version};
  // insert keeps fields of the same name, so a header given twice is sent twice.
  for (const auto& [name, value] : answer.headers) res.insert(name, value);
  res.body() = answer.body;
  res.keep_alive(keep_alive);
  // Derives Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  http::write(stream, res, ec);
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (util::EqualFold(n, name)) return v;
  }
  return "";
}

std::optional<std::string> HttpRequest::Query(const std::string& name) const {
  util::Values values = util::ParseQuery(query);
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

HttpResponse HttpResponse::With(int status, std::string body,
                                std::string content_type) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", content_type);
  return r;
}

HttpResponse HttpResponse::Empty(int status) {
  HttpResponse r;
  r.status = status;
  return r;
}

std::optional<HttpResponse> Service::AcceptUpgrade(const HttpRequest&) {
  return HttpResponse::Empty(404);
}

void Service::Talk(const HttpRequest&, MessageChannel&) {}

struct HttpsServer::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  Service* service = nullptr;
  std::thread accept_thread;
  std::atomic<bool> stopping{false};

  // A connection's thread keeps a reference to its entry, so the entries live in a std::list,
  // where adding, erasing or splicing others does not move them.
  struct Connection {
    std::thread thread;
    int fd = -1;  // -1 once the connection closed its socket
    bool finished = false;
  };
  std::mutex mu;
  std::list<Connection> connections;

  void acceptLoop() {
    while (!stopping) {
      tcp::socket socket(io);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      // Stop wakes accept with stopping already set; a socket accepted at that moment is closed by
      // its destructor.
      if (stopping) break;
      if (ec) continue;
      std::lock_guard<std::mutex> lock(mu);
      reapLocked();
      Connection& c = connections.emplace_back();
      // The descriptor must be read before the socket is moved into the thread. The new thread
      // cannot mark itself finished before c.thread is assigned, since that takes mu, which is
      // held here.
      c.fd = socket.native_handle();
      c.thread = std::thread([this, &c, s = std::move(socket)]() mutable {
        serve(std::move(s), c);
      });
    }
  }

  // Joins the threads of connections that have ended. REQUIRES: mu held.
  void reapLocked() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->finished) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  void serve(tcp::socket socket, Connection& self) {
    timeval tv{kIdleSeconds, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SslStream stream(std::move(socket), tls);
    try {
      converse(stream);
    } catch (const std::exception&) {
      // A broken peer ends its own connection only.
    }
    std::lock_guard<std::mutex> lock(mu);
    // Clearing fd and closing the socket happen under one lock. Otherwise Stop could shut down a
    // descriptor number that the system had already given to something else.
    self.fd = -1;
    beast::error_code ec;
    stream.next_layer().close(ec);
    self.finished = true;
  }

  void converse(SslStream& stream) {
    beast::error_code ec;
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    // Lives across requests, because a read may take in the first bytes of the next one.
    beast::flat_buffer buf;
    while (!stopping) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxBody);
      // The header is read by itself so that a client waiting for 100 Continue gets it before the
      // body is awaited.
      http::read_header(stream, buf, parser, ec);
      if (ec) return;
      const auto& head = parser.get();
      if (util::EqualFold(std::string(head[http::field::expect]), "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_,
                                              head.version()};
        http::write(stream, cont, ec);
        if (ec) return;
      }
      http::read(stream, buf, parser, ec);
      if (ec == http::error::body_limit) {
        // The rest of the body is still unread, so the connection cannot carry another request and
        // ends. 11 is Beast's number for HTTP/1.1.
        writeResponse(stream, HttpResponse::Empty(413), 11, false, ec);
        return;
      }
      if (ec) return;
      http::request<http::string_body> req = parser.release();
      HttpRequest request = toRequest(req);
      if (websocket::is_upgrade(req)) {
        std::optional<HttpResponse> refusal = service->AcceptUpgrade(request);
        if (refusal) {
          writeResponse(stream, *refusal, req.version(), false, ec);
          return;
        }
        websocket::stream<SslStream&> ws(stream);
        ws.accept(req, ec);
        if (ec) return;
        WebSocketChannel channel(ws);
        service->Talk(request, channel);
        return;
      }
      HttpResponse answer;
      // An exception from Handle becomes a 500 and the connection may go on; one from
      // AcceptUpgrade or Talk reaches serve and ends it.
      try {
        answer = service->Handle(request);
      } catch (const std::exception& e) {
        answer = HttpResponse::With(500, e.what(), "text/plain");
      }
      writeResponse(stream, answer, req.version(), req.keep_alive(), ec);
      if (ec || !req.keep_alive()) return;
    }
  }
};

// Keeps a pointer to the service, which must outlive the server. After a failed step the later
// ones are skipped, and since the thread starts last, an error return leaves none to join.
Result<std::unique_ptr<HttpsServer>> HttpsServer::Start(
    int port, const std::string& cert_chain, const std::string& key,
    Service& service) {
  auto impl = std::make_unique<Impl>();
  impl->service = &service;
  beast::error_code ec;
  impl->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                        ssl::context::no_tlsv1_1);
  impl->tls.use_certificate_chain(asio::buffer(cert_chain), ec);
  if (!ec) impl->tls.use_private_key(asio::buffer(key), ssl::context::pem, ec);
  if (ec) return Error::Failed("TLS setup: " + ec.message());
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"),
                   static_cast<unsigned short>(port));
  impl->acceptor.open(at.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return Error::Failed("cannot listen on 127.0.0.1:" + std::to_string(port) +
                         ": " + ec.message());
  }
  // With port 0 the system chooses, so the real number is known only after bind.
  int bound = impl->acceptor.local_endpoint().port();
  Impl* raw = impl.get();
  // The thread holds the Impl's own address, which stays the same when the unique_ptr moves.
  impl->accept_thread = std::thread([raw] { raw->acceptLoop(); });
  return std::unique_ptr<HttpsServer>(new HttpsServer(std::move(impl), bound));
}

HttpsServer::HttpsServer(std::unique_ptr<Impl> impl, int port)
    : impl_(std::move(impl)), port_(port) {}

HttpsServer::~HttpsServer() { Stop(); }

void HttpsServer::Stop() {
  // exchange lets one call do the work; a later one, such as the destructor's after an explicit
  // Stop, returns at once.
  if (!impl_ || impl_->stopping.exchange(true)) return;
  // shutdown wakes a thread blocked in accept or read; close would not.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  // With the accept thread gone, no connection can be added while the list is emptied below.
  impl_->accept_thread.join();
  beast::error_code ec;
  impl_->acceptor.close(ec);
  std::list<Impl::Connection> ending;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (auto& c : impl_->connections) {
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    ending.splice(ending.end(), impl_->connections);
  }
  // Joined without mu, because a connection's thread needs mu to finish. The spliced entries keep
  // their addresses, so the threads' references stay good.
  for (auto& c : ending) c.thread.join();
}

}  // namespace mc::sandbox
