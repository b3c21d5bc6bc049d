/*
 * Runs an HTTPS server inside the test process and supplies clients, a clock and a random source
 * to go with it. A request passes through the pre-routing hook, is copied into a ReceivedRequest,
 * is recorded and matched by answer(), and its Answer is written out by respond(). Requests are
 * handled on pool threads while the test adds routes or reads the record, so mu_ guards the
 * routes, the record and the expected authentication. The constructor returns once the accept loop
 * runs or its wait ends, and the destructor joins that loop's thread.
 */
#include "testing/fake_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "frame/http/header.h"
#include "frame/http/curl_transport.h"
#include "util/strings.h"

namespace mc::testing {
namespace {

// Carries the real content type from the pre-routing hook to the recording step, which puts the
// usual name back.
constexpr char kHiddenType[] = "X-Fake-Server-Hidden-Content-Type";

// The body variants exclude each other and the first one set wins: stall_after, drop_after,
// shared_body, then body. The delay holds up the whole answer, status and headers included.
void respond(const Answer& a, httplib::Response& res) {
  if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
  res.status = a.status;
  for (const auto& [k, v] : a.headers) res.set_header(k, v);
  if (a.stall_after) {
    auto body = std::make_shared<std::string>(a.body);
    size_t keep = std::min(*a.stall_after, body->size());
    auto hold = a.hold;
    // The full size is announced as the length, and httplib calls the provider again with the
    // offset reached so far. With a body of 10 bytes and keep 4, the first call sends 4 bytes, and
    // the second gets offset 4, waits for hold and returns false, which ends the connection with 6
    // bytes missing.
    res.set_content_provider(
        body->size(), a.content_type,
        [body, keep, hold](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < keep) {
            sink.write(body->data() + offset, keep - offset);
            return true;
          }
          std::this_thread::sleep_for(hold);
          return false;
        });
  } else if (a.drop_after) {
    auto body = std::make_shared<std::string>(a.body);
    size_t keep = std::min(*a.drop_after, body->size());
    res.set_content_provider(
        body->size(), a.content_type,
        [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < keep) {
            sink.write(body->data() + offset, keep - offset);
            return true;
          }
          return false;  // drops the connection mid-body
        });
  } else if (a.shared_body) {
    // The lambda's copy of the pointer keeps the text alive until the answer has gone out, even if
    // the route is replaced meanwhile.
    std::shared_ptr<const std::string> body = a.shared_body;
    res.set_content_provider(
        body->size(), a.content_type,
        [body](size_t offset, size_t, httplib::DataSink& sink) {
          return sink.write(body->data() + offset, body->size() - offset);
        });
  } else if (!a.body.empty() || !a.content_type.empty()) {
    res.set_content(a.body, a.content_type);
  }
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (util::EqualFold(k, name)) return v;
  }
  return "";
}

size_t ReceivedRequest::HeaderCount(const std::string& name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& kv) { return util::EqualFold(kv.first, name); });
}

std::string ReceivedRequest::Target() const {
  return raw_query.empty() ? path : path + "?" + raw_query;
}

FakeServer::FakeServer(const TestCA& ca, const std::vector<std::string>& names,
                       int port)
    : cert_(ca.Issue(names)) {
  // The server is built from cert_'s certificate and key. cert_ is declared before server_, so it
  // is also destroyed after it.
  server_ = std::make_unique<httplib::SSLServer>(cert_->cert(), cert_->key());
  if (!server_->is_valid()) ADD_FAILURE() << "the fake server has no TLS";
  // Sixteen workers let other requests go on while one sits in a delay, a stall or a slow handler.
  // httplib takes ownership of the pool.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // One request per connection: no idle connection holds up stopping.
  server_->set_keep_alive_max_count(1);

  // httplib takes a multipart body apart and drops it, so the tests would
  // not see what was sent. Hiding the type until the body has been read
  // keeps it raw. (httplib's request object is not const; only the view
  // handed to this hook is.)
  server_->set_pre_routing_handler(
      [](const httplib::Request& req, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(req).headers;
        auto it = headers.find("Content-Type");
        if (it != headers.end() && it->second.starts_with("multipart/")) {
          std::string type = it->second;
          headers.erase(it);
          headers.emplace(kHiddenType, type);
        }
        // Unhandled tells httplib to go on to the routes registered below.
        return httplib::Server::HandlerResponse::Unhandled;
      });
  // Reading through a content reader gets the body as it was sent.
  auto handle = [this](const httplib::Request& req, httplib::Response& res,
                       const std::string& body) {
    ReceivedRequest r;
    r.method = req.method;
    std::string_view target = req.target;
    size_t q = target.find('?');
    // "/a?x=1" splits into path "/a" and query "x=1". Without a "?", q is npos and substr takes
    // the whole target.
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.raw_query = target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" ||
          k == "LOCAL_PORT") {
        continue;
      }
      r.headers.emplace_back(k == kHiddenType ? "Content-Type" : k, v);
    }
    r.body = body;
    respond(answer(r), res);
  };
  // GET and OPTIONS are registered without a content reader, so their body is whatever httplib has
  // already put in req.body.
  auto plain = [handle](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, req.body);
  };
  auto streamed = [handle](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, size_t n) {
      body.append(data, n);
      return true;
    });
    handle(req, res, body);
  };
  // One pattern takes every path, because the choice of route is made in answer(), where a test
  // can still add routes while the server runs.
  const std::string any = ".*";
  server_->Get(any, plain);
  server_->Options(any, plain);
  server_->Post(any, streamed);
  server_->Put(any, streamed);
  server_->Patch(any, streamed);
  server_->Delete(any, streamed);

  // Binding comes before the thread starts, so the port is known to the test by the time the
  // constructor returns.
  if (port > 0) {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
  }
  if (port_ <= 0) ADD_FAILURE() << "the fake server cannot bind";
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing before the accept loop runs, so wait for it.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeServer::~FakeServer() {
  // stop() makes listen_after_bind return, which lets join finish. The handlers use this object,
  // so the thread must be over before the members go.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeServer::URL() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void FakeServer::On(const std::string& method, const std::string& path,
                    Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& r : routes_) {
    // Only an exact route with the same method text is replaced. A "*" route and a "GET" route for
    // one path stay separate entries.
    if (!r.prefix && r.method == method && r.path == path) {
      r.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back({method, path, std::move(handler), false});
}

void FakeServer::On(const std::string& method, const std::string& path,
                    Answer answer) {
  On(method, path, [answer](const ReceivedRequest&) { return answer; });
}

void FakeServer::OnPrefix(const std::string& method, const std::string& prefix,
                          Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  // Prefix routes are appended without a search for an equal one. answer() takes the last that
  // matches, so a later one still wins.
  routes_.push_back({method, prefix, std::move(handler), true});
}

void FakeServer::RequireBasicAuth(const std::string& user,
                                  const std::string& password) {
  std::lock_guard<std::mutex> lock(mu_);
  auth_ = frame::BasicAuthValue(user, password);
}

Answer FakeServer::answer(const ReceivedRequest& r) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the authentication check, so refused requests show up in Requests() as well.
    received_.push_back(r);
    if (auth_ && r.Header("Authorization") != *auth_) {
      Answer a = Answer::JSON(401, "");
      a.content_type = "";
      return a;
    }
    Handler by_prefix;
    for (const auto& route : routes_) {
      if (route.method != "*" && route.method != r.method) continue;
      // The loop does not stop at a match, so the last matching route counts: "GET" added after
      // "*" for the same path takes the GET requests, but "*" added after "GET" takes them too.
      // Exact and prefix matches are kept apart, so that order of registration cannot make a
      // prefix beat an exact path.
      if (!route.prefix && route.path == r.path) handler = route.handler;
      if (route.prefix && r.path.starts_with(route.path)) {
        by_prefix = route.handler;
      }
    }
    if (!handler) handler = by_prefix;
  }
  if (!handler) return Answer::Text(404, "no route");
  // Runs on a copy and after mu_ is released, so a handler may call On or Requests without a
  // deadlock. Handlers can run at the same time on several threads and must guard what they share.
  return handler(r);
}

std::vector<ReceivedRequest> FakeServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

size_t FakeServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_.size();
}

std::shared_ptr<frame::Transport> NewTestTransport() {
  frame::TLSRoots roots;
  roots.ca_file = SharedTestCA().ca_file();
  return std::make_shared<frame::CurlTransport>(roots);
}

frame::Client NewTestClient(frame::CredentialScope scope,
                            frame::RetryPolicy retry) {
  return frame::Client(std::make_shared<frame::HttpClient>(
      NewTestTransport(), std::move(scope), retry));
}

frame::Client NewTestClient(frame::RetryPolicy retry) {
  return NewTestClient({"127.0.0.1"}, retry);
}

frame::Client WithCredentials(frame::Client client,
                              frame::Credentials credentials) {
  client.SetCredentials(std::move(credentials));
  return client;
}

// This is the real steady clock. Sleep does not move it forward, so a recorded pause is not seen
// as time passed.
std::chrono::steady_clock::time_point RecordingClock::Now() const {
  return std::chrono::steady_clock::now();
}

void RecordingClock::Sleep(std::chrono::milliseconds d) const {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pauses_.push_back(d);
    // The pause is stored first, so the hook finds it in Pauses(). The hook is copied and called
    // outside the lock because it may itself call Pauses or OnSleep, which take mu_.
    hook = on_sleep_;
  }
  if (hook) hook();
}

std::vector<std::chrono::milliseconds> RecordingClock::Pauses() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pauses_;
}

void RecordingClock::OnSleep(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  on_sleep_ = std::move(hook);
}

Error FixedRandom::Read(std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), byte_);
  return Error();
}

}  // namespace mc::testing
