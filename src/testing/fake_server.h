#ifndef MC_TESTING_FAKE_SERVER_H_
#define MC_TESTING_FAKE_SERVER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/http/http_client.h"
#include "frame/rest/client.h"
#include "testing/test_ca.h"

namespace httplib {
class SSLServer;
}

namespace mc::testing {

// One request as the fake server received it.
struct ReceivedRequest {
  std::string method;
  std::string path;       // as sent: still percent-encoded
  std::string raw_query;  // without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;       // de-chunked

  // The first value of a header (name in any letter case), or "".
  std::string Header(const std::string& name) const;
  // How many times a header was sent.
  size_t HeaderCount(const std::string& name) const;
  // path, "?" and raw_query (without "?" when there is no query).
  std::string Target() const;
};

// What the fake server answers.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
  // Announces the whole body but sends only this many bytes of it, then
  // drops the connection.
  std::optional<size_t> drop_after;
  // Announces the whole body but sends only this many bytes of it, then
  // sends nothing for `hold` before dropping the connection.
  std::optional<size_t> stall_after;
  std::chrono::milliseconds hold{0};
  // Served instead of body when set: a large body shared with the test goes
  // out without a copy per request.
  std::shared_ptr<const std::string> shared_body;

  static Answer JSON(int status, std::string body) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }
  static Answer Text(int status, std::string body) {
    Answer a = JSON(status, std::move(body));
    a.content_type = "text/plain";
    return a;
  }
  static Answer Redirect(int status, std::string location) {
    Answer a;
    a.status = status;
    a.content_type = "";
    a.headers.emplace_back("Location", std::move(location));
    return a;
  }
  Answer& WithHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

using Handler = std::function<Answer(const ReceivedRequest&)>;

// A fake HTTPS server on 127.0.0.1 and an ephemeral port, with a
// certificate from a test CA for "127.0.0.1" and "localhost". It records
// every request and answers from routes; a request no route matches gets
// 404 with the body "no route". Runs until destroyed.
//
//   FakeServer server;
//   server.On("GET", "/gateway/default/livy/v1/batches/7",
//             Answer::JSON(200, R"({"id":7})"));
//   ... server.URL() + "/gateway/..." ...
//   EXPECT_EQ(server.Requests().at(0).Header("X-Requested-By"), "livy");
class FakeServer {
 public:
  // Listens on `port`, or on an ephemeral one when it is 0.
  explicit FakeServer(const TestCA& ca = SharedTestCA(),
                      const std::vector<std::string>& names = {"127.0.0.1",
                                                               "localhost"},
                      int port = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string URL() const;
  int port() const { return port_; }

  // Routes a method ("*" for any) and an exact raw path (without query);
  // a later route for the same method and path replaces an earlier one.
  void On(const std::string& method, const std::string& path, Handler handler);
  void On(const std::string& method, const std::string& path, Answer answer);
  // Routes every raw path that begins with prefix, for paths a test cannot
  // know in advance; an exact route of On wins over it.
  void OnPrefix(const std::string& method, const std::string& prefix,
                Handler handler);

  // Every request must carry this basic authentication; others get 401
  // with an empty body (and are recorded).
  void RequireBasicAuth(const std::string& user, const std::string& password);

  // Every request received so far, in order of arrival.
  std::vector<ReceivedRequest> Requests() const;
  size_t RequestCount() const;

 private:
  Answer answer(const ReceivedRequest& r);

  std::unique_ptr<KeyPair> cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::vector<ReceivedRequest> received_;
  struct Route {
    std::string method, path;
    Handler handler;
    bool prefix = false;
  };
  std::vector<Route> routes_;
  std::optional<std::string> auth_;
};

// A REST client whose transport trusts the shared test CA (and nothing
// else added), with credentials allowed to `credential_host`, repeating
// requests as `retry` says (by default never).
frame::Client NewTestClient(frame::CredentialScope scope = {"127.0.0.1"},
                            frame::RetryPolicy retry = {});
frame::Client NewTestClient(frame::RetryPolicy retry);
// The client once the run's credentials are handed to it, as a command does.
frame::Client WithCredentials(frame::Client client,
                              frame::Credentials credentials);

// A clock whose Sleep returns at once, recording the pause and then running
// the hook set with OnSleep (which may, say, start a server). Safe for
// concurrent use.
class RecordingClock : public frame::Clock {
 public:
  std::chrono::steady_clock::time_point Now() const override;
  void Sleep(std::chrono::milliseconds d) const override;
  std::vector<std::chrono::milliseconds> Pauses() const;
  void OnSleep(std::function<void()> hook);

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> on_sleep_;
};

// Random bytes that are all the same byte.
class FixedRandom : public frame::RandomSource {
 public:
  explicit FixedRandom(uint8_t byte) : byte_(byte) {}
  Error Read(std::span<uint8_t> out) override;

 private:
  uint8_t byte_;
};
// The same transport on its own.
std::shared_ptr<frame::Transport> NewTestTransport();

}  // namespace mc::testing

#endif  // MC_TESTING_FAKE_SERVER_H_
