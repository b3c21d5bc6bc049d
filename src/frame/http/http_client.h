#ifndef MC_FRAME_HTTP_HTTP_CLIENT_H_
#define MC_FRAME_HTTP_HTTP_CLIENT_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "frame/http/transport.h"
#include "frame/platform/clock.h"
#include "frame/platform/random.h"
#include "util/url.h"

namespace mc::frame {

// Where credentials (the "Authorization", "Proxy-Authorization" and
// "Cookie" headers, and the user information of a URL, which becomes an
// "Authorization" header) may be sent. They are only ever sent over TLS;
// when a host is named, only to that host name (any port) and, on a
// redirect, to its subdomains. Elsewhere they are removed before sending.
struct CredentialScope {
  // Compared without regard to letter case. Unset: any host; set but
  // empty: no host at all.
  std::optional<std::string> host;

  // Whether credentials may go to `url`, first asked for or reached by
  // following a redirect. Every route that sends them asks this.
  bool Allows(const util::URL& url, bool redirected = false) const;
};

// How often a request that is safe to repeat (GET, HEAD) is sent again
// when a gateway in front of the service has a bad moment: after an answer
// 502, 503 or 504, or after a connection that failed or stalled before any
// byte of an answer arrived. Anything else is never repeated: a POST, PUT
// or DELETE answered 504 may already have been carried out.
struct RetryPolicy {
  int retries = 0;                  // attempts after the first
  const Clock* clock = nullptr;     // SystemClock() when null
  RandomSource* random = nullptr;   // SystemRandom() when null
};

inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 10;
inline constexpr std::chrono::seconds kMaxRetryPause{30};

// The pause before retry number `retry` (from 1): what the answer's
// Retry-After asks for in seconds, at most kMaxRetryPause; otherwise 1 s,
// 3 s, 9 s, ... at most kMaxRetryPause, spread at random over a fifth of
// itself so that clients turned away together do not return together:
// lengthened by up to a fifth, or, where that would pass kMaxRetryPause,
// anywhere in the fifth that ends there. Never more than kMaxRetryPause.
// `answer` is null after a connection failure.
std::chrono::milliseconds RetryPause(int retry, const HttpResponse* answer,
                                     RandomSource& random);

// Sends requests through a transport and follows redirects (when the
// request allows it) the way browsers do: at most 10; 301, 302 and 303
// continue with GET and no body (HEAD stays HEAD); 307 and 308 keep method
// and body, unless the body was a stream that cannot be sent again, in
// which case the redirect response itself is returned. A redirect to a host
// other than the first request's host or one of its subdomains (same port)
// drops the credential headers for the rest of the chain. A redirect whose
// target is not https is refused before anything is sent to it.
//
// Requests are repeated by `retry`; a repeat starts the redirect chain
// again from its first request, and every attempt goes through the
// transport (and so its trace) as usual. When every attempt fails, the
// last one's answer or failure is the result.
//
// Holds no mutable state after construction: safe for concurrent use.
class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<Transport> transport,
                      CredentialScope scope = {}, RetryPolicy retry = {});

  // The response, or the failure as "<Method> \"<url>\": <reason>" (for
  // example: Get "https://h/x": Couldn't connect to server).
  Result<HttpResponse> Do(HttpRequest request) const;

  Transport& transport() const { return *transport_; }
  const CredentialScope& scope() const { return scope_; }
  const RetryPolicy& retry() const { return retry_; }

 private:
  // One attempt: the request and the redirects it leads to.
  Result<HttpResponse> follow(HttpRequest request) const;

  std::shared_ptr<Transport> transport_;
  CredentialScope scope_;
  RetryPolicy retry_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_HTTP_CLIENT_H_
