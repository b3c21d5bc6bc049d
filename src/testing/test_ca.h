#ifndef MC_TESTING_TEST_CA_H_
#define MC_TESTING_TEST_CA_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/process.h"
#include "x509/x509.h"

namespace mc::testing {

// A certificate with its private key, owned.
class KeyPair {
 public:
  explicit KeyPair(x509::Signed pair) : pair_(std::move(pair)) {}

  X509* cert() const { return pair_.cert.get(); }
  EVP_PKEY* key() const { return pair_.key.get(); }

 private:
  x509::Signed pair_;
};

// A throwaway certificate authority made at run time (P-256 keys), whose
// certificate is written to a temporary PEM file that a client can trust
// (SSL_CERT_FILE, or TLSRoots::ca_file). Everything is removed with it.
class TestCA {
 public:
  explicit TestCA(const std::string& name = "marlow-compute test CA");
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  // The PEM file holding the CA certificate.
  const std::string& ca_file() const { return ca_file_; }

  // A server certificate signed by this CA for the given names; entries
  // that are IP addresses become IP names, the others DNS names.
  std::unique_ptr<KeyPair> Issue(const std::vector<std::string>& names) const;

 private:
  ScopedTempDir dir_;
  x509::Signed ca_;
  std::string ca_file_;
};

// One CA for the whole test binary, made on first use.
const TestCA& SharedTestCA();

}  // namespace mc::testing

#endif  // MC_TESTING_TEST_CA_H_
