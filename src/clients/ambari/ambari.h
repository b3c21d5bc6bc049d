#ifndef MC_CLIENTS_AMBARI_AMBARI_H_
#define MC_CLIENTS_AMBARI_AMBARI_H_

#include <string>

#include "base/result.h"
#include "frame/rest/client.h"
#include "models/ambari.h"
#include "util/url.h"

// The cluster's Ambari REST interface, reached directly on Ambari's own port
// rather than through the gateway.
namespace mc::clients {

// Settings of an Ambari client, copied into it.
struct AmbariConfig {
  std::string Host;  // Ambari base URL: scheme, host and port, no "/"
};

// The Ambari client of one run. It holds a reference to the run's REST
// client, which must outlive it, and no other state. Every call is a GET
// with the run's credentials (attached by the REST client), "Accept: */*"
// and "X-Requested-By: ambari".
// Calls never print; their failure texts are final:
//   403: "Server call failed. Credentials provided are not correct."
//   404: "Server call failed. Please check to see if port number is correct."
//   an Ambari error message M: "Server call failed: 'M'" (M in FailureColor)
//   any other failure F of the REST client: "Error retrieving version F"
class Ambari {
 public:
  Ambari(AmbariConfig config, const frame::Client& client);

  // GET /api/v1/clusters.
  Result<models::AmbariClustersResponse> GetClusterInfo() const;
  // The "fs.defaultFS" of the current HDFS core-site of the first cluster
  // Ambari lists, parsed; where several core-site configurations are
  // current, the last one decides.
  Result<util::URL> GetDefaultHDFSFileSystemURL() const;
  // The services of the active stack versions.
  Result<models::AmbariServiceStackVersionsResponse> GetServiceVersions()
      const;

  const AmbariConfig& Config() const { return config_; }

 private:
  // GETs Host + path_and_query, sent exactly as written.
  template <class T>
  Result<T> get(const std::string& path_and_query) const;

  AmbariConfig config_;
  const frame::Client& client_;
};

Ambari NewAmbari(AmbariConfig config, const frame::Client& client);

// Sets "Accept: */*" and "X-Requested-By: ambari" on a request, replacing
// earlier values.
void applyHeaders(frame::Request& request);

}  // namespace mc::clients

#endif  // MC_CLIENTS_AMBARI_AMBARI_H_
