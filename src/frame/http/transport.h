#ifndef MC_FRAME_HTTP_TRANSPORT_H_
#define MC_FRAME_HTTP_TRANSPORT_H_

#include <string_view>

#include "base/result.h"
#include "frame/http/message.h"

namespace mc::frame {

inline constexpr char kMayHaveBeenCarriedOut[] =
    "no answer came, so the request may have been carried out";

// GET and HEAD: a request that may be sent again without changing the
// cluster.
inline bool IsSafeToRepeat(std::string_view method) {
  return method == "GET" || method == "HEAD";
}

// Sends one HTTP request and returns its response as soon as the response's
// header has arrived; the body streams. A transport never follows
// redirects and never retries (HttpClient decides both); its only time
// limits are its own connect and stall limits. A request that is not safe
// to repeat (anything but GET and HEAD) goes out at most once whatever the
// connection does; when it went out and the connection failed or stalled
// before the answer's header was complete, the failure is
// Error::Unanswered and its text ends with kMayHaveBeenCarriedOut.
// Implementations are safe for concurrent use.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<HttpResponse> RoundTrip(const HttpRequest& request) = 0;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_TRANSPORT_H_
