#ifndef MC_SANDBOX_KERNELS_H_
#define MC_SANDBOX_KERNELS_H_

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/https_server.h"

namespace mc::sandbox {

// The Jupyter Kernel Gateway: kernel specifications, kernels that can be
// started, listed, read, interrupted, restarted and shut down, and each
// kernel's channels over a WebSocket, where a kernel_info_request is
// answered the way a real server does: iopub status messages first (some
// for the server's own requests made on connect), the reply last. Kernel
// listing is enabled; at most 8 kernels run at once. Safe for concurrent
// use.
class Kernels {
 public:
  // rest: the raw path after "/gateway/default/jkg/api".
  HttpResponse Rest(const HttpRequest& request, std::string_view rest);
  // rest: the raw path after "/gateway/default/jkgws/api". The refusal of
  // an upgrade, or nothing when the channel may open.
  std::optional<HttpResponse> AcceptChannel(std::string_view rest);
  void Talk(std::string_view rest, MessageChannel& channel);

 private:
  struct Kernel {
    std::string id, name, execution_state = "starting";
    int64_t last_activity = 0;
    int connections = 0;
    std::string session;
  };
  std::string modelLocked(Kernel& k);

  std::mutex mu_;
  std::map<std::string, Kernel> kernels_;
};

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_KERNELS_H_
