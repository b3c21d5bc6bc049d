#ifndef MC_X509_X509_H_
#define MC_X509_X509_H_

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace mc::x509 {

struct Freer {
  void operator()(X509* p) const;
  void operator()(EVP_PKEY* p) const;
};
using Cert = std::unique_ptr<X509, Freer>;
using Key = std::unique_ptr<EVP_PKEY, Freer>;

// A certificate with its private key (P-256).
struct Signed {
  Cert cert;
  Key key;
};

// A self-signed certificate authority named `name`, valid from an hour ago
// for `valid_seconds`. `constraints` is its basic-constraints extension
// ("critical,CA:TRUE" and the like).
Result<Signed> NewAuthority(const std::string& name, long valid_seconds,
                            const std::string& constraints);

// A server certificate signed by `ca` for `names`: entries that are IP
// addresses become IP names, the others DNS names. Its common name is the
// first of `names`, or `fallback_name` when there are none.
Result<Signed> IssueServer(const Signed& ca,
                           const std::vector<std::string>& names,
                           const std::string& fallback_name,
                           long valid_seconds);

std::string Pem(X509* cert);
std::string Pem(EVP_PKEY* key);

}  // namespace mc::x509

#endif  // MC_X509_X509_H_
