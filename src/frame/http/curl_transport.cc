#include "frame/http/curl_transport.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

#include "frame/http/curl_api.h"
#include "frame/platform/system_roots.h"
#include "util/format.h"
#include "util/strings.h"

namespace mc::frame {

struct CurlTransport::Shared {
  explicit Shared(const CurlApi& c) : api(c) {
    share = api.share_init();
    api.share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    api.share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    api.share_setopt(share, CURLSHOPT_USERDATA, this);
    api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  ~Shared() { api.share_cleanup(share); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[data].unlock();
  }

  const CurlApi& api;
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

// The connection cache, made with the first request.
struct CurlTransport::Lazy {
  std::once_flag once;
  Error error;
  std::shared_ptr<Shared> shared;
};

namespace {

// Bytes of response body held before the transfer is paused until the
// reader catches up.
constexpr size_t kMaxBuffered = 256 * 1024;

bool isTokenByte(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return isTokenByte(c);
  });
}

// A header value may not carry a line break or a NUL: either would let a
// value write further header lines.
bool isValidHeaderValue(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) ==
         std::string_view::npos;
}

std::string trim(std::string_view s) {
  return std::string(util::TrimSpace(s));
}

// The status and header of one response block, as the header callback
// sees it go by.
struct ResponseHead {
  std::string proto;
  int64_t code = 0;
  std::string reason;
  Header header;
  std::string last_key;
};

// One request/response exchange on its own easy and multi handle, so that
// the body can be read in the caller's rhythm: every Read drives the
// transfer until bytes are buffered or it has ended.
class Exchange {
 public:
  Exchange(std::shared_ptr<CurlTransport::Shared> shared, HttpBody body)
      : c_(shared->api), shared_(std::move(shared)), body_(std::move(body)) {
    easy_ = c_.easy_init();
    multi_ = c_.multi_init();
    errbuf_[0] = '\0';
  }
  ~Exchange() {
    if (added_) c_.multi_remove_handle(multi_, easy_);
    if (easy_) c_.easy_cleanup(easy_);
    if (multi_) c_.multi_cleanup(multi_);
    if (headers_) c_.slist_free_all(headers_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Error Setup(const HttpRequest& request, const TLSRoots& roots,
              std::chrono::milliseconds connect_timeout,
              std::chrono::seconds stall_limit);
  // Drives the transfer until the final response header has arrived.
  Error AwaitHead();
  Result<size_t> ReadBody(char* buf, size_t n);

  const ResponseHead& head() const { return head_; }

 private:
  static size_t onHeader(char* data, size_t size, size_t n, void* self);
  static size_t onWrite(char* data, size_t size, size_t n, void* self);
  static size_t onRead(char* data, size_t size, size_t n, void* self);
  static int onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow,
                        curl_off_t ultotal, curl_off_t ulnow);

  size_t buffered() const { return buffer_.size() - buffer_pos_; }
  // Drives the transfer until ready() holds or the transfer has ended.
  template <class Ready>
  void drive(Ready ready);
  Error failure() const;
  // Whether the connection stood and the request may have reached the
  // peer.
  bool requestWentOut() const;

  const CurlApi& c_;
  std::shared_ptr<CurlTransport::Shared> shared_;
  HttpBody body_;  // kept alive until the transfer ends
  Error upload_error_;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  char errbuf_[CURL_ERROR_SIZE];
  std::string url_;

  // Counts every sign of bytes moving, in either direction.
  uint64_t activity_ = 0;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  bool answer_started_ = false;  // a byte of the answer has arrived
  bool connected_ = false;       // the request has begun to go out
  bool once_ = false;            // the request is not safe to repeat
  std::chrono::seconds stall_limit_{kStallLimit};
  Error stalled_;

  ResponseHead block_;  // the block being received
  ResponseHead head_;   // the final one
  bool head_ready_ = false;

  std::string buffer_;
  size_t buffer_pos_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

Error Exchange::Setup(const HttpRequest& request, const TLSRoots& roots,
                      std::chrono::milliseconds connect_timeout,
                      std::chrono::seconds stall_limit) {
  if (!easy_ || !multi_) return Error::Failed("cannot start a transfer");
  stall_limit_ = std::max(stall_limit, std::chrono::seconds(1));
  if (!isToken(request.method)) {
    return Error::Failed(util::Format("net/http: invalid method %s",
                                      util::Quote(request.method)));
  }
  for (const auto& [name, values] : request.header) {
    if (!isToken(name)) {
      return Error::Failed(util::Format(
          "net/http: invalid header field name %s", util::Quote(name)));
    }
    for (const auto& v : values) {
      if (!isValidHeaderValue(v)) {
        return Error::Failed(util::Format(
            "net/http: invalid header field value for %s", util::Quote(name)));
      }
    }
  }

  util::URL target = request.url;
  target.User.reset();
  url_ = target.String();
  c_.easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  c_.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  c_.easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  c_.easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  c_.easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  c_.easy_setopt(easy_, CURLOPT_PROXY, "");
  c_.easy_setopt(easy_, CURLOPT_NOPROXY, "*");
  // libcurl's connect phase covers name resolution, TCP and the TLS
  // handshake.
  c_.easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                 static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(
                     connect_timeout.count(), 1, INT_MAX)));
  c_.easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  c_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  c_.easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  c_.easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!roots.ca_file.empty()) {
    c_.easy_setopt(easy_, CURLOPT_CAINFO, roots.ca_file.c_str());
  }
  if (!roots.ca_dir.empty()) {
    c_.easy_setopt(easy_, CURLOPT_CAPATH, roots.ca_dir.c_str());
  }
  if (roots.ca_file.empty() && roots.ca_dir.empty() && kSystemRootStore) {
    c_.easy_setopt(easy_, CURLOPT_SSL_OPTIONS,
                   static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  c_.easy_setopt(easy_, CURLOPT_SHARE, shared_->share);
  c_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  c_.easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
  c_.easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  c_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
  c_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // The byte counts tell a transfer that moves from one that has stalled,
  // uploads of bytes held in memory included (those need no read
  // callback).
  c_.easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
  c_.easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  c_.easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);

  const std::string& method = request.method;
  bool has_body = !std::holds_alternative<std::monostate>(body_);
  bool is_stream = std::holds_alternative<std::shared_ptr<Reader>>(body_);
  // Servers may insist on a length for these even without a body.
  bool sends_body =
      has_body || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    c_.easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (is_stream) {
    c_.easy_setopt(easy_, CURLOPT_POST, 1L);
    c_.easy_setopt(easy_, CURLOPT_READFUNCTION, &Exchange::onRead);
    c_.easy_setopt(easy_, CURLOPT_READDATA, this);
    c_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
  } else if (sends_body) {
    static const std::string kEmpty;
    const std::string* bytes = &kEmpty;
    if (auto* b = std::get_if<std::shared_ptr<const std::string>>(&body_)) {
      bytes = b->get();
    }
    c_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(bytes->size()));
    c_.easy_setopt(easy_, CURLOPT_POSTFIELDS, bytes->data());
  } else {
    c_.easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  if (method != "GET" && method != "HEAD" && method != "POST") {
    c_.easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // When a reused connection turns out to be closed before any answer,
  // libcurl sends the request again on a new one by itself: it cannot tell
  // a connection the server closed while idle from one it closed after
  // taking the request. Only a request on a connection of its own is never
  // sent again, so that is where a request that changes the cluster goes,
  // and a stream, which cannot be read twice. The connection stays open
  // for later requests.
  once_ = !IsSafeToRepeat(method);
  if (once_ || is_stream) c_.easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);

  auto add = [this](const std::string& line) {
    headers_ = c_.slist_append(headers_, line.c_str());
  };
  for (const auto& [name, values] : request.header) {
    if (name == "Host" || name == "Content-Length" ||
        name == "Transfer-Encoding") {
      continue;
    }
    // "Name;" is libcurl's way to send an empty value.
    for (const auto& v : values) add(v.empty() ? name + ";" : name + ": " + v);
  }
  // Remove what libcurl would add on its own.
  add("Expect:");
  if (!request.header.Has("Accept")) add("Accept:");
  if (sends_body && !request.header.Has("Content-Type")) add("Content-Type:");
  if (is_stream) add("Transfer-Encoding: chunked");
  c_.easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

  if (c_.multi_add_handle(multi_, easy_) != CURLM_OK) {
    return Error::Failed("cannot start a transfer");
  }
  added_ = true;
  return Error();
}

size_t Exchange::onHeader(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<Exchange*>(p);
  std::string_view line(data, size * n);
  ++self->activity_;
  self->answer_started_ = true;
  ResponseHead& b = self->block_;
  if (line.starts_with("HTTP/")) {
    b = ResponseHead();
    std::string status = trim(line);
    size_t sp = status.find(' ');
    b.proto = status.substr(0, sp);
    if (sp != std::string::npos) {
      std::string rest = trim(std::string_view(status).substr(sp + 1));
      size_t sp2 = rest.find(' ');
      b.code = std::strtoll(rest.substr(0, sp2).c_str(), nullptr, 10);
      if (sp2 != std::string::npos) b.reason = trim(rest.substr(sp2 + 1));
    }
  } else if (line == "\r\n" || line == "\n") {
    // The end of one block; informational ones (100 Continue) are not the
    // answer.
    if (b.code >= 200 && !self->head_ready_) {
      self->head_ = b;
      self->head_ready_ = true;
    }
  } else if ((line[0] == ' ' || line[0] == '\t') && !b.last_key.empty()) {
    // A folded continuation of the previous field.
    auto values = b.header.Values(b.last_key);
    if (!values.empty()) {
      values.back() += " " + trim(line);
      b.header.Del(b.last_key);
      for (auto& v : values) b.header.Add(b.last_key, v);
    }
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    b.last_key = CanonicalHeaderKey(trim(line.substr(0, colon)));
    b.header.Add(b.last_key, trim(line.substr(colon + 1)));
  }
  return size * n;
}

size_t Exchange::onWrite(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<Exchange*>(p);
  ++self->activity_;
  self->answer_started_ = true;
  if (self->buffered() >= kMaxBuffered) {
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (self->buffer_pos_ > 0 && self->buffer_pos_ == self->buffer_.size()) {
    self->buffer_.clear();
    self->buffer_pos_ = 0;
  }
  self->buffer_.append(data, size * n);
  return size * n;
}

size_t Exchange::onRead(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<Exchange*>(p);
  auto* stream = std::get_if<std::shared_ptr<Reader>>(&self->body_);
  if (!stream) return 0;
  auto got = (*stream)->Read(data, size * n);
  if (!got) {
    self->upload_error_ = got.error();
    return CURL_READFUNC_ABORT;
  }
  ++self->activity_;
  return *got;
}

int Exchange::onProgress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t,
                         curl_off_t ulnow) {
  auto* self = static_cast<Exchange*>(p);
  if (dlnow != self->downloaded_ || ulnow != self->uploaded_) {
    self->downloaded_ = dlnow;
    self->uploaded_ = ulnow;
    ++self->activity_;
  }
  return 0;
}

template <class Ready>
void Exchange::drive(Ready ready) {
  using Clock = std::chrono::steady_clock;
  // Time the caller spent away from the transfer is not the peer's stall:
  // the bytes it sent meanwhile wait in the socket.
  Clock::time_point last_move = Clock::now();
  uint64_t seen = activity_;
  while (!done_ && !ready()) {
    int running = 0;
    CURLMcode mc = c_.multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = c_.multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (mc != CURLM_OK && !done_) {
      done_ = true;
      result_ = CURLE_FAILED_INIT;
      std::snprintf(errbuf_, sizeof errbuf_, "%s", c_.multi_strerror(mc));
    }
    if (done_ || ready()) return;
    const Clock::time_point now = Clock::now();
    // Until the connection stands (name, TCP and TLS) the connect limit
    // rules; the stall is counted from then on.
    curl_off_t pretransfer = 0;
    if (!connected_ &&
        c_.easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) ==
            CURLE_OK &&
        pretransfer > 0) {
      connected_ = true;
      last_move = now;
    }
    if (activity_ != seen || !connected_) {
      seen = activity_;
      last_move = now;
    } else if (now - last_move >= stall_limit_) {
      done_ = true;
      stalled_ = Error::Failed(util::Format(
          "no data received for %d seconds",
          static_cast<int64_t>(stall_limit_.count())));
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        stall_limit_ - (now - last_move));
    int events = 0;
    c_.multi_poll(multi_, nullptr, 0,
                  static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, 1000)),
                  &events);
    // The callbacks see a header only once its line is complete, so a
    // head that trickles in would look stalled; the socket becoming ready
    // is the sign that bytes arrived.
    if (events > 0) ++activity_;
  }
}

Error Exchange::failure() const {
  if (stalled_) return stalled_;
  if (result_ == CURLE_ABORTED_BY_CALLBACK && upload_error_) {
    return upload_error_;
  }
  if (errbuf_[0] != '\0') {
    std::string text = errbuf_;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return Error::Failed(text);
  }
  return Error::Failed(c_.easy_strerror(result_));
}

Error Exchange::AwaitHead() {
  drive([this] { return head_ready_; });
  if (head_ready_) return Error();
  if (!stalled_ && result_ == CURLE_OK) {
    return Error::Failed("malformed HTTP response");
  }
  Error e = failure();
  // Refused, reset, cut off in the TLS handshake, timed out or stalled
  // before the peer answered anything: the request was not answered. A
  // certificate the check refuses or a name that does not resolve will
  // not mend itself in a moment.
  bool unanswered = false;
  switch (result_) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      unanswered = true;
      break;
    default:
      break;
  }
  // A body that failed to be read here was never whole at the peer.
  const bool upload_failed =
      result_ == CURLE_ABORTED_BY_CALLBACK && upload_error_;
  if (once_ && !upload_failed && requestWentOut()) {
    return Error::Unanswered(
        util::Format("%s; %s", e.Text(), kMayHaveBeenCarriedOut));
  }
  if ((stalled_ || unanswered) && !answer_started_) {
    return Error::Connection(e.Text());
  }
  return e;
}

bool Exchange::requestWentOut() const {
  if (connected_ || uploaded_ > 0) return true;
  curl_off_t pretransfer = 0;
  return c_.easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) ==
             CURLE_OK &&
         pretransfer > 0;
}

Result<size_t> Exchange::ReadBody(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  drive([this] { return buffered() > 0; });
  if (buffered() > 0) {
    size_t k = std::min(n, buffered());
    std::memcpy(buf, buffer_.data() + buffer_pos_, k);
    buffer_pos_ += k;
    if (paused_ && buffered() < kMaxBuffered / 2) {
      paused_ = false;
      c_.easy_pause(easy_, CURLPAUSE_CONT);
    }
    return k;
  }
  if (result_ != CURLE_OK || stalled_) return failure();
  return size_t{0};
}

// The response body: owns the exchange, so dropping it ends the transfer.
class CurlBody : public Reader {
 public:
  explicit CurlBody(std::unique_ptr<Exchange> exchange)
      : exchange_(std::move(exchange)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    return exchange_->ReadBody(buf, n);
  }

 private:
  std::unique_ptr<Exchange> exchange_;
};

}  // namespace

TLSRoots TLSRootsFromEnvironment(const Environment& env) {
  TLSRoots roots;
  roots.ca_file = env.GetOr("SSL_CERT_FILE");
  roots.ca_dir = env.GetOr("SSL_CERT_DIR");
  return roots;
}

CurlTransport::CurlTransport(TLSRoots roots,
                             std::chrono::milliseconds connect_timeout,
                             std::chrono::seconds stall_limit)
    : roots_(std::move(roots)),
      connect_timeout_(connect_timeout),
      stall_limit_(stall_limit),
      lazy_(std::make_shared<Lazy>()) {}

CurlTransport::~CurlTransport() = default;

Result<HttpResponse> CurlTransport::RoundTrip(const HttpRequest& request) {
  std::call_once(lazy_->once, [this] {
    Result<const CurlApi*> api = LoadCurlApi();
    if (!api) {
      lazy_->error = api.error();
      return;
    }
    lazy_->shared = std::make_shared<Shared>(**api);
  });
  if (lazy_->error) return lazy_->error;

  auto exchange = std::make_unique<Exchange>(lazy_->shared, request.body);
  if (Error e = exchange->Setup(request, roots_, connect_timeout_,
                                stall_limit_)) {
    return e;
  }
  if (Error e = exchange->AwaitHead()) return e;

  const ResponseHead& head = exchange->head();
  HttpResponse response;
  response.status_code = head.code;
  response.status = std::to_string(head.code);
  if (!head.reason.empty()) response.status += " " + head.reason;
  response.proto = head.proto;
  response.header = head.header;
  std::string length = head.header.Get("Content-Length");
  if (!length.empty() &&
      std::all_of(length.begin(), length.end(),
                  [](unsigned char c) { return std::isdigit(c); }) &&
      length.size() < 19) {
    response.content_length = std::stoll(length);
  }
  response.url = request.url;
  response.body = std::make_unique<CurlBody>(std::move(exchange));
  return response;
}

}  // namespace mc::frame
