#ifndef MC_FRAME_HTTP_CURL_TRANSPORT_H_
#define MC_FRAME_HTTP_CURL_TRANSPORT_H_

#include <memory>
#include <string>

#include "frame/http/transport.h"
#include "frame/platform/environment.h"

namespace mc::frame {

// Trust settings of the TLS verification. The server's certificate chain
// is always verified and must name the host; these only choose the roots.
struct TLSRoots {
  std::string ca_file;  // a PEM bundle used instead of the system's bundle
  std::string ca_dir;   // a hashed certificate folder used instead of the
                        // system's folder
};

// The roots as the environment overrides them: SSL_CERT_FILE and
// SSL_CERT_DIR, each replacing the system's own when set and non-empty.
TLSRoots TLSRootsFromEnvironment(const Environment& env);

// The transport over libcurl: HTTP/1.1 over TLS or plain TCP, standard
// certificate verification, no proxy (proxy variables are ignored), no time
// limits, no redirects, paths sent exactly as given (dot segments are not
// rewritten). Connections and TLS sessions are shared between requests.
// Safe for concurrent use; each request runs on the calling thread.
class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TLSRoots roots = {});
  ~CurlTransport() override;

  Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

  struct Shared;  // the connection and session cache

 private:
  TLSRoots roots_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_CURL_TRANSPORT_H_
