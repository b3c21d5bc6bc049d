#ifndef MC_FRAME_HTTP_TRANSPORT_H_
#define MC_FRAME_HTTP_TRANSPORT_H_

#include "base/result.h"
#include "frame/http/message.h"

namespace mc::frame {

// Sends one HTTP request and returns its response as soon as the response's
// header has arrived; the body streams. A transport never follows
// redirects and never retries (HttpClient decides both); its only time
// limits are its own connect and stall limits. Implementations are safe
// for concurrent use.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<HttpResponse> RoundTrip(const HttpRequest& request) = 0;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_TRANSPORT_H_
