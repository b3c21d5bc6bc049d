#ifndef MC_CLIENTS_KERNEL_GATEWAY_CHANNEL_H_
#define MC_CLIENTS_KERNEL_GATEWAY_CHANNEL_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "frame/http/curl_transport.h"
#include "util/url.h"

// The kernel channel: one WebSocket connection over TLS to a kernel's
// channels endpoint. Nothing here names the WebSocket or TLS library: the
// connection is made by a private module that the first dial opens
// (channel_module.h), so that only runs that open a channel load them.
namespace mc::clients::kernel_gateway {

// How channels are opened.
struct ChannelOptions {
  // Trust roots, exactly as the cluster's HTTP client uses them.
  frame::TLSRoots roots;
  // An http:// proxy to open a CONNECT tunnel through, or none.
  std::optional<util::URL> proxy;
  // The limit for name lookup, connect, tunnel, TLS and upgrade together.
  std::chrono::milliseconds handshake_limit{std::chrono::seconds(30)};
};

// An open connection. Destroying it closes the network connection without
// a closing handshake. One thread at a time.
class KernelChannel {
 public:
  virtual ~KernelChannel() = default;
  // Sends text as one text message.
  virtual Error WriteText(const std::string& text) = 0;
  // The payload of the next message (text or binary). Fails when the
  // connection fails, closes, or the deadline passes first; after a failure
  // the channel is unusable.
  virtual Result<std::string> Read(
      std::chrono::steady_clock::time_point deadline) = 0;
};

class ChannelDialer {
 public:
  virtual ~ChannelDialer() = default;
  // Opens a channel to a wss URL, sending `authorization` (unless empty) as
  // the "Authorization" header, and nothing else beyond the upgrade's own
  // headers: no subprotocol, no compression.
  virtual Result<std::unique_ptr<KernelChannel>> Dial(
      const util::URL& url, const std::string& authorization) = 0;
};

// A dialer that opens the channel module on its first Dial; when the module
// cannot be loaded, Dial fails with "cannot load the kernel channel: ...".
std::unique_ptr<ChannelDialer> NewWebSocketDialer(ChannelOptions options);

}  // namespace mc::clients::kernel_gateway

#endif  // MC_CLIENTS_KERNEL_GATEWAY_CHANNEL_H_
