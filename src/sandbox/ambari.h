#ifndef MC_SANDBOX_AMBARI_H_
#define MC_SANDBOX_AMBARI_H_

#include <string>

#include "sandbox/https_server.h"

namespace mc::sandbox {

// The Ambari server on its own port: one cluster, its current HDFS
// configuration (core-site with the default file system) and the active
// stack with its services. Missing or wrong credentials get Ambari's 403.
class Ambari : public Service {
 public:
  Ambari(std::string user, std::string password);
  // The address Ambari's answers use in their "href" members.
  void SetBaseURL(std::string url) { base_ = std::move(url); }
  HttpResponse Handle(const HttpRequest& request) override;

 private:
  std::string authorization_;
  std::string base_;
};

// The cluster's default file system, as core-site names it.
inline constexpr const char* kSandboxDefaultFS = "hdfs://nn.sandbox.internal:8020";
inline constexpr const char* kSandboxClusterName = "sandbox";

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_AMBARI_H_
