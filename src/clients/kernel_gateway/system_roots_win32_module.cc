#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

// wincrypt.h names macros that OpenSSL's headers use for types.
#undef X509_NAME
#undef X509_EXTENSIONS
#undef PKCS7_ISSUER_AND_SERIAL
#undef PKCS7_SIGNER_INFO
#undef OCSP_REQUEST
#undef OCSP_RESPONSE

#include <openssl/err.h>
#include <openssl/x509.h>

#include "clients/kernel_gateway/system_roots.h"

namespace mc::clients::kernel_gateway {

// The current user's ROOT store, which also shows the machine's: what the
// system itself trusts, as libcurl's native-CA option reads it.
void AddSystemRoots(SSL_CTX* ctx) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return;
  X509_STORE* trust = SSL_CTX_get_cert_store(ctx);
  const CERT_CONTEXT* cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x == nullptr) continue;
    // A certificate already there is refused; that is no failure.
    X509_STORE_add_cert(trust, x);
    X509_free(x);
  }
  ERR_clear_error();
  CertCloseStore(store, 0);
}

}  // namespace mc::clients::kernel_gateway
