#ifndef MC_TESTING_TEST_CA_H_
#define MC_TESTING_TEST_CA_H_

#include <memory>
#include <string>
#include <vector>

#include "testing/process.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace mc::testing {

// A certificate with its private key, owned.
class KeyPair {
 public:
  KeyPair(X509* cert, EVP_PKEY* key);
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }

 private:
  X509* cert_;
  EVP_PKEY* key_;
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
  std::unique_ptr<KeyPair> ca_;
  std::string ca_file_;
};

// One CA for the whole test binary, made on first use.
const TestCA& SharedTestCA();

}  // namespace mc::testing

#endif  // MC_TESTING_TEST_CA_H_
