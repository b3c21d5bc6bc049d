#include "x509/x509.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace mc::x509 {
namespace {

struct StoreFreer {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};

// The verdict of OpenSSL's chain check for `name` (a DNS or IP name), as a
// TLS client makes it: X509_V_OK or the failure's code.
int verify(const Signed& ca, const Signed& server, const std::string& name) {
  std::unique_ptr<X509_STORE, StoreFreer> store(X509_STORE_new());
  X509_STORE_add_cert(store.get(), ca.cert.get());
  std::unique_ptr<X509_STORE_CTX, StoreFreer> ctx(X509_STORE_CTX_new());
  X509_STORE_CTX_init(ctx.get(), store.get(), server.cert.get(), nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  }
  if (X509_verify_cert(ctx.get()) == 1) return X509_V_OK;
  return X509_STORE_CTX_get_error(ctx.get());
}

std::string commonName(X509* cert) {
  char buf[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf,
                            sizeof buf);
  return buf;
}

// The subject alternative names as "DNS:x" and "IP:y" (IPv4 only).
std::vector<std::string> altNames(X509* cert) {
  std::unique_ptr<GENERAL_NAMES, StoreFreer> names(
      static_cast<GENERAL_NAMES*>(
          X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  std::vector<std::string> out;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names.get(), i);
    if (n->type == GEN_DNS) {
      out.push_back(
          "DNS:" +
          std::string(reinterpret_cast<const char*>(
                          ASN1_STRING_get0_data(n->d.dNSName)),
                      static_cast<size_t>(ASN1_STRING_length(n->d.dNSName))));
    } else if (n->type == GEN_IPADD) {
      const unsigned char* ip = ASN1_STRING_get0_data(n->d.iPAddress);
      int len = ASN1_STRING_length(n->d.iPAddress);
      std::string text = "IP:";
      if (len == 4) {
        for (int k = 0; k < 4; ++k) {
          text += (k ? "." : "") + std::to_string(ip[k]);
        }
      } else {
        text += std::to_string(len) + " bytes";
      }
      out.push_back(text);
    }
  }
  return out;
}

class X509Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = NewAuthority("test CA", 3600, "critical,CA:TRUE");
    ASSERT_TRUE(made) << made.error().Text();
    ca_ = new Signed(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  static Signed* ca_;
};
Signed* X509Test::ca_ = nullptr;

// Addresses must become IP names and everything else DNS names: a client
// checks an address only against IP names, so a wrong kind makes a
// certificate that no client accepts for the name it was made for.
TEST_F(X509Test, ServerNamesTakeTheirKindAndAClientAcceptsThem) {
  auto server = IssueServer(*ca_, {"127.0.0.1", "localhost", "::1",
                                   "1.2.3", "host.example"},
                            "unused", 3600);
  ASSERT_TRUE(server) << server.error().Text();
  EXPECT_EQ(commonName(server->cert.get()), "127.0.0.1");
  EXPECT_EQ(altNames(server->cert.get()),
            (std::vector<std::string>{"IP:127.0.0.1", "DNS:localhost",
                                      "IP:16 bytes", "DNS:1.2.3",
                                      "DNS:host.example"}));
  for (const char* name : {"127.0.0.1", "localhost", "::1", "host.example"}) {
    EXPECT_EQ(verify(*ca_, *server, name), X509_V_OK) << name;
  }
  EXPECT_EQ(verify(*ca_, *server, "127.0.0.2"),
            X509_V_ERR_IP_ADDRESS_MISMATCH);
  EXPECT_EQ(verify(*ca_, *server, "other.example"),
            X509_V_ERR_HOSTNAME_MISMATCH);
}

TEST_F(X509Test, WithoutNamesTheFallbackNamesTheCertificate) {
  auto server = IssueServer(*ca_, {}, "fallback", 3600);
  ASSERT_TRUE(server);
  EXPECT_EQ(commonName(server->cert.get()), "fallback");
  EXPECT_TRUE(altNames(server->cert.get()).empty());
}

// A certificate issued by another authority, or by one that may not sign
// certificates, must not pass: the tests' fakes rely on the check failing.
TEST_F(X509Test, OnlyItsOwnAuthorityVouchesForACertificate) {
  auto server = IssueServer(*ca_, {"localhost"}, "x", 3600);
  ASSERT_TRUE(server);
  auto stranger = NewAuthority("stranger", 3600, "critical,CA:TRUE");
  ASSERT_TRUE(stranger);
  EXPECT_NE(verify(*stranger, *server, "localhost"), X509_V_OK);

  auto not_ca = NewAuthority("not a CA", 3600, "critical,CA:FALSE");
  ASSERT_TRUE(not_ca);
  auto issued = IssueServer(*not_ca, {"localhost"}, "x", 3600);
  ASSERT_TRUE(issued);
  EXPECT_NE(verify(*not_ca, *issued, "localhost"), X509_V_OK);
}

// Valid from an hour ago (clocks of a test's two ends may differ a little)
// for the given time; serial numbers are positive and differ.
TEST_F(X509Test, ValidityAndSerials) {
  auto a = IssueServer(*ca_, {"localhost"}, "x", 600);
  auto b = IssueServer(*ca_, {"localhost"}, "x", 600);
  ASSERT_TRUE(a && b);
  const time_t now = std::time(nullptr);
  time_t before = now - 3600 + 60;
  time_t after = now + 600 - 60;
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(a->cert.get()), &before), 0);
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(a->cert.get()), &after), 0);
  time_t too_late = now + 600 + 60;
  EXPECT_LT(X509_cmp_time(X509_get0_notAfter(a->cert.get()), &too_late), 0);

  const ASN1_INTEGER* sa = X509_get0_serialNumber(a->cert.get());
  const ASN1_INTEGER* sb = X509_get0_serialNumber(b->cert.get());
  EXPECT_NE(ASN1_INTEGER_cmp(sa, sb), 0);
  BIGNUM* n = ASN1_INTEGER_to_BN(sa, nullptr);
  EXPECT_FALSE(BN_is_negative(n));
  EXPECT_FALSE(BN_is_zero(n));
  BN_free(n);
}

TEST_F(X509Test, PemTextsReadBack) {
  const std::string cert_pem = Pem(ca_->cert.get());
  const std::string key_pem = Pem(ca_->key.get());
  EXPECT_TRUE(cert_pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(key_pem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  std::unique_ptr<BIO, StoreFreer> bio(
      BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())));
  Cert read(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(read);
  EXPECT_EQ(X509_cmp(read.get(), ca_->cert.get()), 0);
  std::unique_ptr<BIO, StoreFreer> key_bio(
      BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  Key key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_eq(key.get(), ca_->key.get()), 1);
}

}  // namespace
}  // namespace mc::x509
