// The kernel channel module: the WebSocket connection over Boost.Beast and
// OpenSSL, built as its own shared object so that only runs that open a
// channel load TLS (see channel_module.h).
#include "clients/kernel_gateway/channel_module.h"
#include "clients/kernel_gateway/system_roots.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "util/format.h"

namespace mc::clients::kernel_gateway {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

bool isIPLiteral(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// The port of a URL, or the scheme's default.
std::string portOf(const util::URL& url, const char* fallback) {
  std::string port = url.Port();
  return port.empty() ? fallback : port;
}

// Runs the context until *done is set or the deadline passes. On the
// deadline `abort` cancels what is pending (its handlers then run with an
// error) and false is returned.
bool runUntil(asio::io_context& ioc, const bool& done, Clock::time_point deadline,
              const std::function<void()>& abort) {
  // A context that ran out of work in an earlier call stays stopped, and run_one_until would then
  // return 0 at once without running a handler.
  ioc.restart();
  while (!done) {
    if (ioc.run_one_until(deadline) == 0) {
      // A return of 0 before the deadline means that no work is left, so no handler remains that
      // could set done, and waiting longer would be pointless.
      if (ioc.stopped() && Clock::now() < deadline) break;
      if (Clock::now() >= deadline) break;
    }
  }
  // A handler that finished just as the deadline passed still counts. True says only that the
  // operation ended; the caller must look at its error code.
  if (done) return true;
  abort();
  // The cancelled handlers refer to the caller's local variables, so they must all run before this
  // function returns. Without this drain they would run in a later call, on variables that are
  // gone.
  ioc.restart();
  ioc.run();
  return false;
}

std::string errorText(const boost::system::error_code& ec) {
  return ec.message();
}

Error loadRoots(ssl::context& ctx, const frame::TLSRoots& roots) {
  // File and folder are chosen independently: naming only a file still adds OpenSSL's default
  // folder. A named path that cannot be loaded ends the call, while a default that cannot be
  // loaded is passed over.
  ctx.set_verify_mode(ssl::verify_peer);
  boost::system::error_code ec;
  if (!roots.ca_file.empty()) {
    ctx.load_verify_file(roots.ca_file, ec);
    if (ec) {
      return Error::Failed(util::Format("error setting certificate file: %s",
                                        roots.ca_file));
    }
  } else {
    // A system without a bundle file still verifies against the folder.
    ctx.load_verify_file(X509_get_default_cert_file(), ec);
  }
  ec.clear();
  if (!roots.ca_dir.empty()) {
    ctx.add_verify_path(roots.ca_dir, ec);
    if (ec) {
      return Error::Failed(util::Format("error setting certificate path: %s",
                                        roots.ca_dir));
    }
  } else {
    ctx.add_verify_path(X509_get_default_cert_dir(), ec);
  }
  // Naming either a file or a folder keeps the system store out of the trust.
  if (roots.ca_file.empty() && roots.ca_dir.empty()) {
    AddSystemRoots(ctx.native_handle());
  }
  return Error();
}

class BeastChannel : public KernelChannel {
 public:
  explicit BeastChannel(const ChannelModuleOptions& options)
      : options_(options), ctx_(ssl::context::tls_client) {}

  ~BeastChannel() override { closeSocket(); }

  Error Open(const util::URL& url, const std::string& authorization);

  // Both calls catch here what Beast or the allocator may throw: nothing
  // may unwind into the program, which may run another C++ runtime.
  Error WriteText(const std::string& text) override {
    try {
      return writeText(text);
    } catch (const std::exception& e) {
      // The exception may have left an operation half done, so later calls are refused.
      broken_ = true;
      return Error::Failed(e.what());
    }
  }

  Result<std::string> Read(Clock::time_point deadline) override {
    try {
      return read(deadline);
    } catch (const std::exception& e) {
      broken_ = true;
      return Error::Failed(e.what());
    }
  }

 private:
  Error writeText(const std::string& text) {
    // The stream is also null until Open has loaded the roots and made it.
    if (broken_ || !ws_) return Error::Failed("use of closed network connection");
    ws_->text(true);
    bool done = false;
    boost::system::error_code result;
    // The buffer only points into text, which stays valid because this call does not return before
    // the handler has run.
    ws_->async_write(asio::buffer(text),
                    [&](boost::system::error_code ec, size_t) {
                      result = ec;
                      done = true;
                    });
    // A write has no time limit of its own, unlike a read.
    runUntil(ioc_, done, Clock::time_point::max(), [this] { closeSocket(); });
    if (result) {
      broken_ = true;
      return Error::Failed(errorText(result));
    }
    return Error();
  }

  Result<std::string> read(Clock::time_point deadline) {
    if (broken_ || !ws_) return Error::Failed("use of closed network connection");
    bool done = false;
    boost::system::error_code result;
    ws_->async_read(buffer_, [&](boost::system::error_code ec, size_t) {
      result = ec;
      done = true;
    });
    // A timeout closes the socket and so ends the channel: a caller cannot try the read again with
    // a later deadline.
    if (!runUntil(ioc_, done, deadline, [this] { closeSocket(); })) {
      broken_ = true;
      return Error::Failed(util::Format("read %s: i/o timeout", peer_));
    }
    if (result) {
      broken_ = true;
      return Error::Failed(util::Format("read %s: %s", peer_, errorText(result)));
    }
    // The read completes with one whole message, however many frames it came in. Beast appends to
    // the buffer, so it is emptied here to keep this message out of the next one.
    std::string payload = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    return payload;
  }

  // Closes the TCP socket directly, without a WebSocket close or TLS shutdown, so it does not wait
  // for the peer. Pending operations then end with an error, which is why this also serves as the
  // abort step of runUntil.
  void closeSocket() {
    if (!ws_) return;
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

  Error handshake(const util::URL& url, const std::string& authorization);

  ChannelModuleOptions options_;
  // Declared before the stream so that it is destroyed after it; the stream's socket and timers
  // belong to this context.
  asio::io_context ioc_;
  ssl::context ctx_;
  // Made once the context holds the roots: a TLS session takes its
  // verification settings from the context when it is made.
  std::unique_ptr<Stream> ws_;
  beast::flat_buffer buffer_;
  std::string peer_;
  bool broken_ = false;
};

Error BeastChannel::Open(const util::URL& url, const std::string& authorization) {
  if (url.Scheme != "wss") {
    // Credentials travel only inside TLS.
    return Error::Failed(util::Format("unsupported scheme %s: only wss is used",
                                      util::Quote(url.Scheme)));
  }
  if (Error e = loadRoots(ctx_, options_.channel.roots)) return e;
  ws_ = std::make_unique<Stream>(ioc_, ctx_);
  ws_->next_layer().set_verify_mode(ssl::verify_peer);
  // The CONNECT request is written to the bare TCP stream, so a proxy that itself expects TLS or
  // SOCKS is refused before anything is dialled.
  if (options_.channel.proxy && options_.channel.proxy->Scheme != "http") {
    return Error::Failed(util::Format(
        "proxy: unsupported scheme %s",
        util::Quote(options_.channel.proxy->Scheme)));
  }
  return handshake(url, authorization);
}

Error BeastChannel::handshake(const util::URL& url,
                              const std::string& authorization) {
  const std::string host = url.Hostname();
  const std::string port = portOf(url, "443");
  const util::URL* proxy =
      options_.channel.proxy ? &*options_.channel.proxy : nullptr;
  const std::string dial_host = proxy ? proxy->Hostname() : host;
  const std::string dial_port = proxy ? portOf(*proxy, "80") : port;
  // This is the address actually dialled, so with a proxy the error texts name the proxy and not
  // the target.
  peer_ = dial_host + ":" + dial_port;
  // One deadline covers name lookup, connect, proxy tunnel, TLS and upgrade together; a slow step
  // leaves less time for the next.
  const Clock::time_point deadline =
      Clock::now() + options_.channel.handshake_limit;

  tcp::resolver resolver(ioc_);
  boost::system::error_code failure;
  std::string step;
  bool done = false;
  // Each step starts the next one; the first failure ends the chain.
  auto fail = [&](const char* what, boost::system::error_code ec) {
    step = what;
    failure = ec;
    done = true;
  };

  // These outlive the lambdas that use them, because the asynchronous calls keep references to
  // them until their handlers run.
  http::request<http::empty_body> connect_req;
  http::response_parser<http::empty_body> connect_res;
  beast::flat_buffer connect_buf;
  websocket::response_type upgrade_res;

  // The steps are defined in reverse, since each one captures the step it starts. They run as
  // resolve, connect, tunnel if there is a proxy, tls, upgrade.
  auto upgrade = [&] {
    // The decorator runs while Beast builds the upgrade request. That request is sent inside TLS,
    // so a proxy does not see the authorization value.
    ws_->set_option(websocket::stream_base::decorator(
        [&authorization](websocket::request_type& req) {
          if (!authorization.empty()) {
            req.set(http::field::authorization, authorization);
          }
        }));
    std::string target = url.RequestURI();
    ws_->async_handshake(upgrade_res, url.Host, target,
                        [&](boost::system::error_code ec) {
                          if (ec) return fail("upgrade", ec);
                          done = true;
                        });
  };
  auto tls = [&] {
    // The TLS server name extension carries host names only, so an IP literal is left out of it.
    if (!isIPLiteral(host) &&
        !SSL_set_tlsext_host_name(ws_->next_layer().native_handle(),
                                  host.c_str())) {
      return fail("tls", boost::system::error_code(
                             static_cast<int>(::ERR_get_error()),
                             asio::error::get_ssl_category()));
    }
    // The certificate is checked against the target's host even when the connection runs through a
    // proxy.
    ws_->next_layer().set_verify_callback(ssl::host_name_verification(host));
    ws_->next_layer().async_handshake(ssl::stream_base::client,
                                     [&](boost::system::error_code ec) {
                                       if (ec) return fail("tls", ec);
                                       upgrade();
                                     });
  };
  auto tunnel = [&] {
    connect_req.method(http::verb::connect);
    connect_req.target(host + ":" + port);
    connect_req.version(11);
    connect_req.set(http::field::host, host + ":" + port);
    if (!options_.proxy_authorization.empty()) {
      connect_req.set(http::field::proxy_authorization,
                      options_.proxy_authorization);
    }
    connect_res.skip(true);  // a CONNECT answer has no body
    http::async_write(
        beast::get_lowest_layer(*ws_), connect_req,
        [&](boost::system::error_code ec, size_t) {
          if (ec) return fail("proxyconnect", ec);
          http::async_read(beast::get_lowest_layer(*ws_), connect_buf,
                           connect_res,
                           [&](boost::system::error_code ec2, size_t) {
                             if (ec2) return fail("proxyconnect", ec2);
                             // A refusal by the proxy has no error code, so step alone marks it
                             // and failure stays clear. The code after the loop must therefore
                             // test step as well.
                             if (connect_res.get().result_int() != 200) {
                               step = "proxy";
                               done = true;
                               return;
                             }
                             tls();
                           });
        });
  };

  resolver.async_resolve(
      dial_host, dial_port,
      [&](boost::system::error_code ec, tcp::resolver::results_type results) {
        if (ec) return fail("dial", ec);
        beast::get_lowest_layer(*ws_).async_connect(
            results, [&](boost::system::error_code ec2, const tcp::endpoint&) {
              if (ec2) return fail("dial", ec2);
              if (proxy) return tunnel();
              tls();
            });
      });

  // During name lookup there is no open socket to close, so the resolver is cancelled as well.
  bool finished = runUntil(ioc_, done, deadline, [&] {
    resolver.cancel();
    closeSocket();
  });
  if (!finished) {
    broken_ = true;
    return Error::Failed(util::Format(
        "dial %s: handshake not completed within %d seconds", peer_,
        std::chrono::duration_cast<std::chrono::seconds>(
            options_.channel.handshake_limit)
            .count()));
  }
  if (step == "proxy") {
    broken_ = true;
    closeSocket();
    return Error::Failed(util::Format("proxyconnect %s: proxy answered %d %s",
                                      peer_, connect_res.get().result_int(),
                                      std::string(connect_res.get().reason())));
  }
  if (failure) {
    broken_ = true;
    closeSocket();
    // Here the server did answer, but not with an upgrade; its status line says more than Beast's
    // error text.
    if (failure == websocket::error::upgrade_declined) {
      return Error::Failed(util::Format("websocket: bad handshake (%d %s)",
                                        upgrade_res.result_int(),
                                        std::string(upgrade_res.reason())));
    }
    return Error::Failed(
        util::Format("%s %s: %s", step, peer_, errorText(failure)));
  }
  return Error();
}

class BeastDialer : public ChannelDialer {
 public:
  explicit BeastDialer(ChannelModuleOptions options)
      : options_(std::move(options)) {}

  Result<std::unique_ptr<KernelChannel>> Dial(
      const util::URL& url, const std::string& authorization) override {
    try {
      // The channel keeps its own copy of the options. If Open fails, the channel is destroyed on
      // return and its destructor closes the socket.
      auto channel = std::make_unique<BeastChannel>(options_);
      if (Error e = channel->Open(url, authorization)) return e;
      return std::unique_ptr<KernelChannel>(std::move(channel));
    } catch (const std::exception& e) {
      return Error::Failed(e.what());
    }
  }

 private:
  ChannelModuleOptions options_;
};

}  // namespace
}  // namespace mc::clients::kernel_gateway

// C linkage gives the function a plain name that can be looked up in the shared object. The caller
// receives ownership of the dialer; null is the sole sign of failure, as no exception may leave
// the module.
extern "C" MC_CHANNEL_MODULE_EXPORT mc::clients::kernel_gateway::ChannelDialer*
mc_kernel_channel_new_dialer_v1(
    const mc::clients::kernel_gateway::ChannelModuleOptions* options) {
  try {
    return new mc::clients::kernel_gateway::BeastDialer(*options);
  } catch (...) {
    return nullptr;
  }
}
