#ifndef MC_SANDBOX_CERTIFICATES_H_
#define MC_SANDBOX_CERTIFICATES_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace mc::sandbox {

// A server certificate and its key, both PEM, and the certificate of the
// throwaway authority that signed it.
struct Certificates {
  std::string ca_pem;
  std::string server_chain_pem;  // server certificate, then the CA's
  std::string server_key_pem;
};

// Makes a new authority (P-256, valid for 30 days) and a server certificate
// for the given names (IP addresses become IP names). The authority's key
// lives only in memory and is gone when this returns, so nothing but this
// one server can ever be signed by it.
Result<Certificates> MakeCertificates(const std::vector<std::string>& names);

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_CERTIFICATES_H_
