#include "frame/http/http_client.h"

#include <algorithm>
#include <cctype>

#include "frame/http/credentials.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/visible.h"

namespace mc::frame {
namespace {

constexpr int kMaxRedirects = 10;

// Headers that carry credentials of the user.
constexpr const char* kCredentialHeaders[] = {"Authorization",
                                              "Proxy-Authorization", "Cookie"};
// Headers not carried over to a redirect target on another host.
constexpr const char* kSensitiveOnRedirect[] = {
    "Authorization", "Proxy-Authorization", "Www-Authenticate", "Cookie",
    "Cookie2"};

// "GET" becomes "Get", as the operation of a failed request is shown.
std::string operation(const std::string& method) {
  if (method.empty()) return "Get";
  return method.substr(0, 1) + util::ToLower(method.substr(1));
}

// The reason may quote the server (a transport's report of its answer).
// A failure of the transport keeps its kind.
Error urlError(const std::string& method, const util::URL& url,
               std::string_view reason,
               Error::Kind kind = Error::Kind::kFailed) {
  std::string text =
      util::Format("%s %s: %s", operation(method), util::Quote(url.Redacted()),
                   util::VisibleText(reason));
  switch (kind) {
    case Error::Kind::kConnection:
      return Error::Connection(std::move(text));
    case Error::Kind::kUnanswered:
      return Error::Unanswered(std::move(text));
    default:
      return Error::Failed(std::move(text));
  }
}

bool isGatewayTrouble(int64_t status) {
  return status == 502 || status == 503 || status == 504;
}

// Retry-After as a number of seconds; its other form, a date, is left to
// the usual pauses rather than trusted to agree with this machine's clock.
std::optional<std::chrono::seconds> retryAfter(const HttpResponse& answer) {
  std::string v = answer.header.Get("Retry-After");
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  size_t b = v.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  v = v.substr(b);
  if (v.size() > 9 || !std::all_of(v.begin(), v.end(), [](unsigned char c) {
        return std::isdigit(c);
      })) {
    return std::nullopt;
  }
  return std::chrono::seconds(std::stol(v));
}

std::string portOf(const util::URL& u) {
  std::string port = u.Port();
  if (!port.empty()) return port;
  return u.Scheme == "http" ? "80" : "443";
}

bool isDomainOrSubdomain(const std::string& sub, const std::string& parent) {
  if (sub == parent) return true;
  return sub.size() > parent.size() && sub.ends_with("." + parent);
}

// A redirect may carry credentials on to the same host and port or to a
// subdomain of the first request's host on the same port.
bool keepsCredentials(const util::URL& first, const util::URL& next) {
  return portOf(first) == portOf(next) &&
         isDomainOrSubdomain(util::ToLower(next.Hostname()),
                             util::ToLower(first.Hostname()));
}

// The credentials of a URL's user information as a basic authentication
// value, or nothing when the URL carries none.
std::optional<std::string> userInfoAuth(const util::URL& url) {
  if (!url.User) return std::nullopt;
  const std::string& info = *url.User;
  const size_t colon = info.find(':');
  auto decode = [](std::string_view part) {
    auto plain = util::PathUnescape(part);
    return plain ? *plain : std::string(part);
  };
  const std::string password =
      colon == std::string::npos
          ? std::string()
          : decode(std::string_view(info).substr(colon + 1));
  return Credentials(decode(std::string_view(info).substr(0, colon)), password)
      .authorization();
}

}  // namespace

bool CredentialScope::Allows(const util::URL& url, bool redirected) const {
  if (url.Scheme != "https") return false;
  if (!host) return true;
  std::string want = util::ToLower(*host);
  std::string got = util::ToLower(url.Hostname());
  if (want.empty()) return false;
  if (got == want) return true;
  return redirected && isDomainOrSubdomain(got, want);
}

std::chrono::milliseconds RetryPause(int retry, const HttpResponse* answer,
                                     RandomSource& random) {
  using std::chrono::milliseconds;
  if (answer) {
    if (auto after = retryAfter(*answer)) {
      return std::min<milliseconds>(*after, kMaxRetryPause);
    }
  }
  milliseconds pause{1000};
  for (int i = 1; i < retry && pause < kMaxRetryPause; ++i) pause *= 3;
  pause = std::min<milliseconds>(pause, kMaxRetryPause);
  uint8_t bytes[2] = {0, 0};
  if (random.Read(bytes)) return pause;  // no jitter is no harm
  const int64_t fraction = (bytes[0] << 8) | bytes[1];  // below 65536
  const milliseconds span(pause.count() / 5);
  const milliseconds spread(span.count() * fraction / 65536);
  // Past the cap the spread wraps round to the span below it: clients that
  // all reached the longest pause still come back spread out.
  if (pause + spread > kMaxRetryPause) return pause + spread - span;
  return pause + spread;
}

HttpClient::HttpClient(std::shared_ptr<Transport> transport,
                       CredentialScope scope, RetryPolicy retry)
    : transport_(std::move(transport)),
      scope_(std::move(scope)),
      retry_(retry) {}

Result<HttpResponse> HttpClient::Do(HttpRequest req) const {
  // A streamed body is read as it is sent and cannot go a second time.
  const bool repeatable =
      IsSafeToRepeat(req.method) &&
      !std::holds_alternative<std::shared_ptr<Reader>>(req.body);
  const int retries = repeatable ? std::clamp(retry_.retries, 0, kMaxRetries) : 0;
  for (int attempt = 0;; ++attempt) {
    std::chrono::milliseconds pause;
    {
      // Ends before the pause, letting the connection go with it.
      Result<HttpResponse> resp = follow(req);
      const bool trouble = resp ? isGatewayTrouble(resp->status_code)
                                : resp.error().IsConnection();
      if (!trouble || attempt >= retries) return resp;
      pause = RetryPause(attempt + 1, resp ? &*resp : nullptr,
                         retry_.random ? *retry_.random : SystemRandom());
    }
    (retry_.clock ? *retry_.clock : SystemClock()).Sleep(pause);
  }
}

Result<HttpResponse> HttpClient::follow(HttpRequest req) const {
  const util::URL first = req.url;
  const std::string first_method = req.method;
  bool strip_sensitive = false;
  for (int redirects = 0;; ++redirects) {
    if (req.url.Scheme != "http" && req.url.Scheme != "https") {
      return urlError(req.method, req.url,
                      util::Format("unsupported protocol scheme %s",
                                   util::Quote(req.url.Scheme)));
    }
    if (req.url.Host.empty()) {
      return urlError(req.method, req.url, "http: no Host in request URL");
    }
    if (strip_sensitive) {
      for (const char* h : kSensitiveOnRedirect) req.header.Del(h);
    }
    // Credentials written into the URL become a header here, so the rules
    // below decide where they may go; the transport never sends them
    // itself.
    if (auto auth = userInfoAuth(req.url);
        auth && !req.header.Has("Authorization")) {
      req.header.Set("Authorization", *auth);
    }
    if (!scope_.Allows(req.url, redirects > 0)) {
      for (const char* h : kCredentialHeaders) req.header.Del(h);
    }

    auto resp = transport_->RoundTrip(req);
    if (!resp) {
      return urlError(req.method, req.url, resp.error().Text(),
                      resp.error().kind());
    }
    if (!req.follow_redirects) return resp;

    int64_t code = resp->status_code;
    if (code != 301 && code != 302 && code != 303 && code != 307 &&
        code != 308) {
      return resp;
    }
    std::string location = resp->header.Get("Location");
    if (location.empty()) return resp;
    auto ref = util::Parse(location);
    if (!ref) {
      return urlError(req.method, req.url,
                      util::Format("failed to parse Location header %s: %s",
                                   util::Quote(location), ref.error().Text()));
    }

    HttpRequest next;
    next.url = req.url.ResolveReference(*ref);
    // The gateway speaks only TLS; a redirect to plain HTTP would repeat
    // the request, body and all, in the clear.
    if (next.url.Scheme != "https") {
      return urlError(first_method, next.url,
                      "refused to follow a redirect that leaves https");
    }
    next.header = req.header;
    next.follow_redirects = true;
    if (code == 307 || code == 308) {
      // The body goes again; a stream that has been read cannot.
      if (std::holds_alternative<std::shared_ptr<Reader>>(req.body)) {
        return resp;
      }
      next.method = req.method;
      next.body = req.body;
    } else {
      next.method =
          (req.method == "GET" || req.method == "HEAD") ? req.method : "GET";
    }
    if (redirects + 1 >= kMaxRedirects) {
      return urlError(first_method, next.url,
                      util::Format("stopped after %d redirects", kMaxRedirects));
    }
    if (!keepsCredentials(first, next.url)) strip_sensitive = true;
    req = std::move(next);
  }
}

}  // namespace mc::frame
