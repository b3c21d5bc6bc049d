#ifndef MC_FRAME_HTTP_HTTP_CLIENT_H_
#define MC_FRAME_HTTP_HTTP_CLIENT_H_

#include <memory>
#include <optional>
#include <string>

#include "frame/http/transport.h"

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
};

// Sends requests through a transport and follows redirects (when the
// request allows it) the way browsers do: at most 10; 301, 302 and 303
// continue with GET and no body (HEAD stays HEAD); 307 and 308 keep method
// and body, unless the body was a stream that cannot be sent again, in
// which case the redirect response itself is returned. A redirect to a host
// other than the first request's host or one of its subdomains (same port)
// drops the credential headers for the rest of the chain. A redirect whose
// target is not https is refused before anything is sent to it.
//
// Holds no mutable state after construction: safe for concurrent use.
class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<Transport> transport,
                      CredentialScope scope = {});

  // The response, or the failure as "<Method> \"<url>\": <reason>" (for
  // example: Get "https://h/x": Couldn't connect to server).
  Result<HttpResponse> Do(HttpRequest request) const;

  Transport& transport() const { return *transport_; }
  const CredentialScope& scope() const { return scope_; }

 private:
  std::shared_ptr<Transport> transport_;
  CredentialScope scope_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_HTTP_CLIENT_H_
