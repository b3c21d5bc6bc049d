#ifndef MC_FRAME_HTTP_TRACE_LOGGING_TRANSPORT_H_
#define MC_FRAME_HTTP_TRACE_LOGGING_TRANSPORT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "frame/http/transport.h"

namespace mc::frame {

// A transport that writes every request and response, in HTTP/1.1 text form
// and sanitised, into the trace printer Logger(), then passes them on
// unchanged. Multipart request bodies are not shown. Bodies up to 1 MiB are
// read whole for the dump and handed on intact; a longer one is written
// into its message piece by piece as it is sent or read (sanitised with
// SanitizingStream), the message keeping the trace printer to itself until
// the body ends or its reader is dropped. Failed sends are not traced.
// Safe for concurrent use when the wrapped transport is.
class TraceLoggingTransport : public Transport {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `now` tells the time; tests pass their own.
  explicit TraceLoggingTransport(std::shared_ptr<Transport> rt,
                                 Clock now = nullptr);

  Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

 private:
  std::shared_ptr<Transport> rt_;
  Clock now_;
};

// A TraceLoggingTransport around rt, or around a default CurlTransport when
// rt is null.
std::shared_ptr<Transport> NewTraceLoggingTransport(
    std::shared_ptr<Transport> rt);

// The request as text: request line, Host line, the request's own header
// lines (sorted by name), an empty line and, when show_body, the body
// (which must be in memory). Lines end in CR LF.
std::string DumpRequest(const HttpRequest& request, bool show_body);
// The response as text: status line, header lines, empty line, body.
std::string DumpResponse(const HttpResponse& response, std::string_view body);

// A time in RFC 3339 form with seconds and the local zone offset ("Z" for
// UTC): 2024-05-01T10:00:00+02:00.
std::string FormatRFC3339(std::chrono::system_clock::time_point t);

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_TRACE_LOGGING_TRANSPORT_H_
