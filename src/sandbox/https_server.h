#ifndef MC_SANDBOX_HTTPS_SERVER_H_
#define MC_SANDBOX_HTTPS_SERVER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mc::sandbox {

// One request as it came off the wire.
struct HttpRequest {
  std::string method;
  std::string path;   // raw, still percent-encoded, without the query
  std::string query;  // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (name in any letter case), or "".
  std::string Header(std::string_view name) const;
  // The decoded value of a query parameter, if given.
  std::optional<std::string> Query(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // A body with its content type.
  static HttpResponse With(int status, std::string body,
                           std::string content_type = "application/json");
  // No body at all (Content-Length 0).
  static HttpResponse Empty(int status);
  HttpResponse& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// Text messages of one upgraded (WebSocket) connection.
class MessageChannel {
 public:
  virtual ~MessageChannel() = default;
  virtual Error Send(const std::string& text) = 0;
  // The next text message; an error once the peer is gone.
  virtual Result<std::string> Receive() = 0;
};

// What a server serves. Handle runs on the connection's own thread, so
// implementations guard their state.
class Service {
 public:
  virtual ~Service() = default;
  virtual HttpResponse Handle(const HttpRequest& request) = 0;
  // For a WebSocket upgrade: the refusal, or nothing to accept it, after
  // which Talk holds the connection until it returns.
  virtual std::optional<HttpResponse> AcceptUpgrade(const HttpRequest& request);
  virtual void Talk(const HttpRequest& request, MessageChannel& channel);
};

// An HTTPS/1.1 server on 127.0.0.1 with a thread per connection, keep-alive,
// chunked and "Expect: 100-continue" uploads, and WebSocket upgrades.
// Stop (or the destructor) closes the listener, cuts every open connection
// and waits for all threads.
class HttpsServer {
 public:
  // port 0 picks a free port. cert_chain and key are PEM texts.
  static Result<std::unique_ptr<HttpsServer>> Start(int port,
                                                    const std::string& cert_chain,
                                                    const std::string& key,
                                                    Service& service);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  void Stop();

  struct Impl;

 private:
  explicit HttpsServer(std::unique_ptr<Impl> impl, int port);
  std::unique_ptr<Impl> impl_;
  int port_;
};

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_HTTPS_SERVER_H_
