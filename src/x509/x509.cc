#include "x509/x509.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace mc::x509 {

void Freer::operator()(X509* p) const { X509_free(p); }
void Freer::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }

namespace {

struct BioFreer {
  void operator()(BIO* p) const { BIO_free(p); }
};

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

// A certificate for `key` named `common_name`, with a random serial number,
// not yet signed.
Result<Cert> newCert(EVP_PKEY* key, const std::string& common_name,
                     long valid_seconds) {
  Cert cert(X509_new());
  unsigned char serial[16];
  if (!cert || RAND_bytes(serial, sizeof serial) != 1) {
    return Error::Failed("cannot make a certificate");
  }
  X509_set_version(cert.get(), 2);
  serial[0] &= 0x7f;  // a positive number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_seconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  return cert;
}

// OpenSSL's own parser of the addresses it puts into certificates: the
// same on every system.
bool isIPAddress(const std::string& s) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(s.c_str());
  if (ip == nullptr) return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

template <typename Write>
std::string pemOf(Write write) {
  std::unique_ptr<BIO, BioFreer> bio(BIO_new(BIO_s_mem()));
  write(bio.get());
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

Result<Signed> NewAuthority(const std::string& name, long valid_seconds,
                            const std::string& constraints) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return Error::Failed("cannot make a key");
  auto cert = newCert(key.get(), name, valid_seconds);
  if (!cert) return cert.error();
  X509* c = cert->get();
  X509_set_issuer_name(c, X509_get_subject_name(c));
  bool ok = addExtension(c, c, NID_basic_constraints, constraints) &&
            addExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExtension(c, c, NID_subject_key_identifier, "hash");
  if (!ok || X509_sign(c, key.get(), EVP_sha256()) == 0) {
    return Error::Failed("cannot sign the certificate authority " + name);
  }
  return Signed{std::move(*cert), std::move(key)};
}

Result<Signed> IssueServer(const Signed& ca,
                           const std::vector<std::string>& names,
                           const std::string& fallback_name,
                           long valid_seconds) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return Error::Failed("cannot make a key");
  auto cert = newCert(key.get(), names.empty() ? fallback_name : names.front(),
                      valid_seconds);
  if (!cert) return cert.error();
  X509* c = cert->get();
  X509_set_issuer_name(c, X509_get_subject_name(ca.cert.get()));
  std::string alt;
  for (const auto& n : names) {
    if (!alt.empty()) alt += ",";
    alt += (isIPAddress(n) ? "IP:" : "DNS:") + n;
  }
  X509* issuer = ca.cert.get();
  bool ok =
      (alt.empty() || addExtension(c, issuer, NID_subject_alt_name, alt)) &&
      addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
      addExtension(c, issuer, NID_ext_key_usage, "serverAuth") &&
      addExtension(c, issuer, NID_authority_key_identifier, "keyid");
  if (!ok || X509_sign(c, ca.key.get(), EVP_sha256()) == 0) {
    return Error::Failed("cannot sign the server certificate");
  }
  return Signed{std::move(*cert), std::move(key)};
}

std::string Pem(X509* cert) {
  return pemOf([cert](BIO* bio) { PEM_write_bio_X509(bio, cert); });
}

std::string Pem(EVP_PKEY* key) {
  return pemOf([key](BIO* bio) {
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

}  // namespace mc::x509
