/*
 * Builds the PEM texts an HTTPS server and its clients need: a fresh authority, and a server
 * certificate that this authority signs.
 */
#include "sandbox/certificates.h"

#include "x509/x509.h"

namespace mc::sandbox {

Result<Certificates> MakeCertificates(const std::vector<std::string>& names) {
  constexpr long kValidSeconds = 30L * 24 * 3600;
  auto ca = x509::NewAuthority("marlow-compute sandbox CA", kValidSeconds,
                               "critical,CA:TRUE,pathlen:0");
  if (!ca) return ca.error();
  auto server = x509::IssueServer(*ca, names, "localhost", kValidSeconds);
  if (!server) return server.error();
  Certificates out;
  out.ca_pem = x509::Pem(ca->cert.get());
  // The server's own certificate goes first, as TLS requires of a chain.
  out.server_chain_pem = x509::Pem(server->cert.get()) + out.ca_pem;
  out.server_key_pem = x509::Pem(server->key.get());
  return out;
}

}  // namespace mc::sandbox
