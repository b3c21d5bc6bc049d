/*
 * Runs a small HTTP/1.1 server over blocking OpenSSL connections, one thread for each. The
 * acceptor polls the listener, records an accepted descriptor and starts serve() on it; serve()
 * does the handshake, then loops: read a request, store it, call the script, write the reply. mu_
 * guards the thread list, the open descriptors and the stored requests, while stop_ and
 * connections_ are atomic. Shutdown depends on its order: the acceptor ends first, then the
 * sockets are shut down, then the workers are joined.
 */
#include "testing/raw_tls_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "util/strings.h"

namespace mc::testing {
namespace {

// Reads one connection's bytes through TLS, keeping what came beyond the
// part asked for.
class Conn {
 public:
  explicit Conn(SSL* ssl) : ssl_(ssl) {}

  bool ReadLine(std::string* line) {
    for (;;) {
      size_t eol = buf_.find("\r\n");
      if (eol != std::string::npos) {
        *line = buf_.substr(0, eol);
        buf_.erase(0, eol + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }
  // Appends to `out` instead of replacing it, so that successive chunks add up in one body. Bytes
  // beyond `n` stay in buf_ for the next call.
  bool ReadN(size_t n, std::string* out) {
    while (buf_.size() < n) {
      if (!fill()) return false;
    }
    out->append(buf_, 0, n);
    buf_.erase(0, n);
    return true;
  }
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  bool fill() {
    char tmp[16384];
    int n = SSL_read(ssl_, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }

  SSL* ssl_;
  std::string buf_;
};

// One request, or false at the end of the connection.
bool readRequest(Conn& c, ReceivedRequest* r) {
  std::string line;
  if (!c.ReadLine(&line)) return false;
  // The target lies between the first and the last space: "GET /jobs?limit=5 HTTP/1.1" gives the
  // path "/jobs" and the query "limit=5". A line with fewer than two spaces ends the connection.
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return false;
  r->method = line.substr(0, sp1);
  const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const size_t q = target.find('?');
  r->path = target.substr(0, q);
  if (q != std::string::npos) r->raw_query = target.substr(q + 1);
  for (;;) {
    if (!c.ReadLine(&line)) return false;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    std::string value = line.substr(colon + 1);
    // For a value that is empty or all spaces the search gives npos, and erase then clears the
    // whole string.
    value.erase(0, value.find_first_not_of(' '));
    r->headers.emplace_back(line.substr(0, colon), value);
  }
  // Chunked framing is looked at first and returns from inside its loop, so a Content-Length sent
  // along with it is not used.
  if (util::EqualFold(r->Header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      if (!c.ReadLine(&line)) return false;
      // strtoul stops at the first character that is no hex digit, so a chunk extension is
      // ignored: "1a;x=y" gives 26.
      const size_t size = std::strtoul(line.c_str(), nullptr, 16);
      if (size == 0) {
        // The trailer, up to its empty line.
        do {
          if (!c.ReadLine(&line)) return false;
        } while (!line.empty());
        return true;
      }
      std::string crlf;
      // The two bytes after the data are the chunk's own CRLF; left in the buffer, they would be
      // read as the next size line.
      if (!c.ReadN(size, &r->body) || !c.ReadN(2, &crlf)) return false;
    }
  }
  const std::string length = r->Header("Content-Length");
  if (!length.empty()) {
    return c.ReadN(std::strtoul(length.c_str(), nullptr, 10), &r->body);
  }
  return true;
}

}  // namespace

// The extra header lines go in as they are, so each must bring its own "\r\n". The length is
// counted from the body, which lets a client find the end of the reply on a connection that stays
// open.
RawReply RawReply::HTTP(int status, const std::string& body,
                        const std::string& content_type,
                        const std::string& extra_header_lines) {
  RawReply r;
  r.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  if (!content_type.empty()) r.bytes += "Content-Type: " + content_type + "\r\n";
  r.bytes += extra_header_lines;
  r.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  r.bytes += body;
  return r;
}

RawTLSServer::RawTLSServer(RawScript script)
    : script_(std::move(script)),
      cert_(SharedTestCA().Issue({"127.0.0.1", "localhost"})) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert_->cert()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_, cert_->key()) != 1) {
    ADD_FAILURE() << "the raw server has no TLS";
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still zero here, so the system picks a free one; getsockname then writes
  // it back into `addr`, where port_ takes it from.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "the raw server cannot listen";
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RawTLSServer::~RawTLSServer() {
  stop_ = true;
  // Once the acceptor has ended, nothing adds to workers_ or open_fds_, so the lists handled below
  // are complete.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Wakes the connections blocked in a read.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Joined without mu_, because a worker takes that lock on its way out to remove its descriptor.
  // A script that is still running holds up the destructor until it returns.
  for (auto& t : workers) t.join();
  ::close(listener_);
  SSL_CTX_free(ctx_);
}

std::string RawTLSServer::URL() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> RawTLSServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

size_t RawTLSServer::Count(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::count_if(received_.begin(), received_.end(),
                       [&](const ReceivedRequest& r) { return r.method == method; });
}

void RawTLSServer::acceptLoop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop look at stop_ again even when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake, so a client that refuses the certificate counts too.
    ++connections_;
    std::lock_guard<std::mutex> lock(mu_);
    // The descriptor is listed before its thread starts: serve() expects to find it there when it
    // erases it, and the destructor can wake a worker still in its handshake.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void RawTLSServer::serve(int fd) {
  // A write to a connection the client has closed raises SIGPIPE; blocked
  // here, it stays pending on this thread and goes with it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  SSL* ssl = SSL_new(ctx_);
  // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and serve() closes it
  // itself.
  SSL_set_fd(ssl, fd);
  bool graceful = false;
  if (SSL_accept(ssl) == 1) {
    Conn conn(ssl);
    for (;;) {
      ReceivedRequest r;
      if (stop_ || !readRequest(conn, &r)) {
        graceful = true;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Stored before the script runs, so the script sees the current request in Requests() and
        // Count(). The lock is released first, since both of them take it.
        received_.push_back(r);
      }
      RawReply reply = script_(r);
      if (reply.drop) break;
      const std::string_view bytes = reply.bytes;
      // Both ends are clamped to the reply. With 10 bytes, trickle_from 4 and trickle 3, bytes 0
      // to 3 go at once, 4 to 6 singly, and 7 to 9 at once.
      const size_t from = std::min(reply.trickle_from, bytes.size());
      const size_t to = std::min(from + reply.trickle, bytes.size());
      bool ok = conn.Write(bytes.substr(0, from));
      for (size_t i = from; ok && i < to && !stop_; ++i) {
        ok = conn.Write(bytes.substr(i, 1));
        std::this_thread::sleep_for(reply.gap);
      }
      if (!ok || !conn.Write(bytes.substr(std::min(to, bytes.size())))) break;
    }
  }
  // Only a connection that ended while waiting for a request gets a TLS close; a drop, a failed
  // write or a failed handshake skips it.
  if (graceful) SSL_shutdown(ssl);
  {
    // Erasing and closing under one lock keeps the destructor from shutting down a descriptor
    // number that the system has already given to something else.
    std::lock_guard<std::mutex> lock(mu_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    ::close(fd);
  }
  SSL_free(ssl);
}

}  // namespace mc::testing
