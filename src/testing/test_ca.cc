/*
 * Makes a certificate authority, writes its certificate as PEM into the object's own temporary
 * folder, and issues server certificates from it. Failures are recorded as test failures and do
 * not throw, so Issue() can return null.
 */
#include "testing/test_ca.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>

namespace mc::testing {
namespace {

constexpr long kValidSeconds = 7L * 24 * 3600;

}  // namespace

TestCA::TestCA(const std::string& name) {
  auto ca = x509::NewAuthority(name, kValidSeconds, "critical,CA:TRUE");
  if (!ca) {
    ADD_FAILURE() << ca.error().Text();
    return;
  }
  ca_ = std::move(*ca);
  ca_file_ = dir_.path() + "/ca.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (!f) {
    ADD_FAILURE() << "cannot write " << ca_file_;
    return;
  }
  PEM_write_X509(f, ca_.cert.get());
  std::fclose(f);
}

TestCA::~TestCA() = default;

std::unique_ptr<KeyPair> TestCA::Issue(
    const std::vector<std::string>& names) const {
  auto issued = x509::IssueServer(ca_, names, "server", kValidSeconds);
  if (!issued) {
    ADD_FAILURE() << issued.error().Text();
    return nullptr;
  }
  return std::make_unique<KeyPair>(std::move(*issued));
}

// Built once, even when several threads ask first, and destroyed at program exit together with its
// PEM file.
const TestCA& SharedTestCA() {
  static const TestCA ca;
  return ca;
}

}  // namespace mc::testing
