#include "testing/test_ca.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>

namespace mc::testing {
namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) {
    ADD_FAILURE() << "bad certificate extension " << value;
    return;
  }
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const std::string& common_name) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  return cert;
}

bool isIPAddress(const std::string& s) {
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 ||
         inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace

KeyPair::KeyPair(X509* cert, EVP_PKEY* key) : cert_(cert), key_(key) {}

KeyPair::~KeyPair() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

TestCA::TestCA(const std::string& name) {
  EVP_PKEY* key = newKey();
  X509* cert = newCert(key, name);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  X509_sign(cert, key, EVP_sha256());
  ca_ = std::make_unique<KeyPair>(cert, key);

  ca_file_ = dir_.path() + "/ca.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (!f) {
    ADD_FAILURE() << "cannot write " << ca_file_;
    return;
  }
  PEM_write_X509(f, cert);
  std::fclose(f);
}

TestCA::~TestCA() = default;

std::unique_ptr<KeyPair> TestCA::Issue(
    const std::vector<std::string>& names) const {
  EVP_PKEY* key = newKey();
  X509* cert = newCert(key, names.empty() ? "server" : names.front());
  X509_set_issuer_name(cert, X509_get_subject_name(ca_->cert()));
  std::string alt;
  for (const auto& n : names) {
    if (!alt.empty()) alt += ",";
    alt += (isIPAddress(n) ? "IP:" : "DNS:") + n;
  }
  if (!alt.empty()) addExtension(cert, ca_->cert(), NID_subject_alt_name, alt);
  addExtension(cert, ca_->cert(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, ca_->cert(), NID_ext_key_usage, "serverAuth");
  addExtension(cert, ca_->cert(), NID_authority_key_identifier, "keyid");
  X509_sign(cert, ca_->key(), EVP_sha256());
  return std::make_unique<KeyPair>(cert, key);
}

const TestCA& SharedTestCA() {
  static const TestCA ca;
  return ca;
}

}  // namespace mc::testing
