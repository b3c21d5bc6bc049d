#ifndef MC_CLIENTS_KERNEL_GATEWAY_JKG_H_
#define MC_CLIENTS_KERNEL_GATEWAY_JKG_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "clients/kernel_gateway/channel.h"
#include "frame/platform/environment.h"
#include "frame/rest/client.h"
#include "models/kernel_gateway.h"

namespace mc::clients {

// Where the gateway is; who calls it is the run's REST client's to say.
struct JKGConfig {
  std::string Host;  // base URL: scheme, host and gateway port
};

// How the kernel information exchange reaches the kernel and how long it
// waits. JKGClient fills these for real use; tests replace them.
struct JKGOptions {
  using Dial = std::function<Result<std::unique_ptr<kernel_gateway::KernelChannel>>(
      const util::URL& url, const std::string& authorization)>;
  Dial dial;
  // Bounds all reading once the channel is open.
  std::chrono::milliseconds read_limit{std::chrono::seconds(10)};
  // The request's message id.
  std::function<Result<std::string>()> new_id;
};

// The Jupyter Kernel Gateway behind the cluster's gateway: its REST
// interface for specifications and kernels, and one channel exchange for a
// kernel's own information. Never prints; every failure is returned with
// its final text. Holds no state between calls.
class JKG {
 public:
  JKG(JKGConfig config, const frame::Client& client, JKGOptions options);

  Result<models::KernelSpecsResponse> KernelSpecs() const;
  Result<models::KernelInfoResponse> KernelList() const;
  // The kernel's kernel_info_reply.
  Result<models::JKGMessage> KernelInstanceDetails(
      const std::string& kernel_id) const;
  Result<models::KernelInfo> RestartKernel(const std::string& kernel_id) const;
  Error InterruptKernel(const std::string& kernel_id) const;
  Error DeleteKernel(const std::string& kernel_id) const;
  Result<models::KernelInfo> CreateKernel(
      const std::string& kernel_spec_name) const;

 private:
  std::string restURL(const std::string& tail) const;

  JKGConfig config_;
  const frame::Client& client_;
  JKGOptions options_;
};

// The client for a run over the shared REST client. The kernel channel
// trusts the roots that env names for TLS (as the REST client does) and
// goes through the HTTPS proxy that env names.
JKG JKGClient(JKGConfig config, const frame::Client& client,
              const frame::Environment& env = frame::ProcessEnvironment());

}  // namespace mc::clients

#endif  // MC_CLIENTS_KERNEL_GATEWAY_JKG_H_
