#include "sandbox/certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace mc::sandbox {
namespace {

struct Freer {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using CertPtr = std::unique_ptr<X509, Freer>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer>;

constexpr long kValidSeconds = 30L * 24 * 3600;

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

CertPtr newCert(EVP_PKEY* key, const std::string& common_name) {
  CertPtr cert(X509_new());
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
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

std::string pem(X509* cert) {
  std::unique_ptr<BIO, Freer> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, Freer> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

Result<Certificates> MakeCertificates(const std::vector<std::string>& names) {
  KeyPtr ca_key(EVP_EC_gen("P-256"));
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!ca_key || !key) return Error::Failed("cannot make a key");
  CertPtr ca = newCert(ca_key.get(), "marlow-compute sandbox CA");
  if (!ca) return Error::Failed("no random serial number");
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  bool ok = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
            addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (!ok || X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
    return Error::Failed("cannot sign the sandbox CA");
  }

  CertPtr cert = newCert(key.get(), names.empty() ? "localhost" : names.front());
  if (!cert) return Error::Failed("no random serial number");
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  std::string alt;
  for (const auto& n : names) {
    if (!alt.empty()) alt += ",";
    alt += (isIPAddress(n) ? "IP:" : "DNS:") + n;
  }
  ok = (alt.empty() || addExtension(cert.get(), ca.get(), NID_subject_alt_name, alt)) &&
       addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
       addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
       addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  if (!ok || X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) {
    return Error::Failed("cannot sign the sandbox certificate");
  }
  Certificates out;
  out.ca_pem = pem(ca.get());
  out.server_chain_pem = pem(cert.get()) + out.ca_pem;
  out.server_key_pem = pem(key.get());
  return out;
}

}  // namespace mc::sandbox
