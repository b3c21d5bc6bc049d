#ifndef MC_SANDBOX_GATEWAY_H_
#define MC_SANDBOX_GATEWAY_H_

#include <optional>
#include <string>

#include "sandbox/https_server.h"
#include "sandbox/jobs.h"
#include "sandbox/kernels.h"
#include "sandbox/webhdfs.h"

namespace mc::sandbox {

// The Knox gateway's "default" topology: routes its services to the
// sandbox's Livy, WebHDFS, YARN and Kernel Gateway. As Knox does, an
// unknown service is a 404 with an empty body decided before the
// credentials are looked at, an unknown topology gets Jetty's HTML page,
// and a request without the right basic credentials a 401 with an empty
// body and a WWW-Authenticate challenge.
class Gateway : public Service {
 public:
  Gateway(std::string user, std::string password, Hdfs& hdfs, Jobs& jobs, Kernels& kernels);

  HttpResponse Handle(const HttpRequest& request) override;
  std::optional<HttpResponse> AcceptUpgrade(const HttpRequest& request) override;
  void Talk(const HttpRequest& request, MessageChannel& channel) override;

 private:
  std::optional<HttpResponse> refuse(const HttpRequest& request, std::string* service,
                                     std::string* rest) const;

  std::string authorization_;
  Hdfs& hdfs_;
  Jobs& jobs_;
  Kernels& kernels_;
};

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_GATEWAY_H_
