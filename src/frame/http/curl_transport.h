#ifndef MC_FRAME_HTTP_CURL_TRANSPORT_H_
#define MC_FRAME_HTTP_CURL_TRANSPORT_H_

#include <chrono>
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

// How long making a connection may take, TCP connect and TLS handshake
// together. A peer that accepts and then never answers would otherwise
// hold the command forever.
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};

// How long a transfer may go without a byte moving either way, while the
// answer is awaited or its body read, before it fails as stalled. A slow
// transfer that still moves has no limit.
inline constexpr std::chrono::seconds kStallLimit{120};

// The transport over libcurl: HTTP/1.1 over TLS or plain TCP, standard
// certificate verification, no proxy (proxy variables are ignored), no
// redirects, paths sent exactly as given (dot segments are not rewritten),
// never the URL's user information (credentials travel only in headers).
// Making a connection is limited to connect_timeout, and its failure reads
// like any other connection error; a transfer fails with "no data received
// for <n> seconds" when nothing has moved for stall_limit, counted while
// the caller waits on the transfer (not while it is busy elsewhere with the
// body read so far), and has no other time limit. A failure before any
// byte of the answer arrived, the certificate check aside, is a connection
// error (Error::IsConnection).
// Connections and TLS sessions are shared between requests, but a request
// that is not safe to repeat or whose body is a stream opens a connection
// of its own (later requests may reuse it). libcurl itself
// is loaded by the first request (see LoadCurlApi), so making a transport
// costs nothing; when it cannot be loaded, every request fails with that
// reason. Safe for concurrent use; each request runs on the calling thread.
class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TLSRoots roots = {},
                         std::chrono::milliseconds connect_timeout =
                             kConnectTimeout,
                         std::chrono::seconds stall_limit = kStallLimit);
  ~CurlTransport() override;

  Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

  struct Shared;  // the connection and session cache
  struct Lazy;    // libcurl and the cache, loaded by the first request

 private:
  TLSRoots roots_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::seconds stall_limit_;
  std::shared_ptr<Lazy> lazy_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_CURL_TRANSPORT_H_
