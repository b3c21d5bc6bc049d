#ifndef MC_TESTING_RAW_TLS_SERVER_H_
#define MC_TESTING_RAW_TLS_SERVER_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_server.h"
#include "testing/test_ca.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace mc::testing {

// What the raw server does with one request: writes `bytes` as they are
// (those from `trickle_from` on for `trickle` bytes one at a time, `gap`
// apart, the others at once) and keeps the connection for the next
// request; or, with `drop`,
// closes the connection without a word (no TLS close either), as a
// gateway does whose back end died while it held the request.
struct RawReply {
  std::string bytes;
  bool drop = false;
  size_t trickle_from = 0;
  size_t trickle = 0;
  std::chrono::milliseconds gap{0};

  static RawReply Drop() {
    RawReply r;
    r.drop = true;
    return r;
  }
  // A complete HTTP/1.1 response with a Content-Length, kept alive.
  static RawReply HTTP(int status, const std::string& body,
                       const std::string& content_type = "application/json",
                       const std::string& extra_header_lines = "");
};

using RawScript = std::function<RawReply(const ReceivedRequest&)>;

// A TLS server on 127.0.0.1 that keeps every connection alive, reads each
// request whole (body by Content-Length or chunked) and answers it as the
// script says, byte by byte if need be; what cpp-httplib's server cannot be
// made to do. Its certificate comes from the shared test CA. The script
// runs on the connection's thread. Runs until destroyed.
class RawTLSServer {
 public:
  explicit RawTLSServer(RawScript script);
  ~RawTLSServer();
  RawTLSServer(const RawTLSServer&) = delete;
  RawTLSServer& operator=(const RawTLSServer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string URL() const;
  int port() const { return port_; }

  // Every request read so far, in order of arrival.
  std::vector<ReceivedRequest> Requests() const;
  // How many requests of the method arrived.
  size_t Count(const std::string& method) const;
  // How many connections were accepted.
  int Connections() const { return connections_; }

 private:
  void acceptLoop();
  void serve(int fd);

  RawScript script_;
  std::unique_ptr<KeyPair> cert_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;

  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace mc::testing

#endif  // MC_TESTING_RAW_TLS_SERVER_H_
