#include "frame/http/curl_api.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/process.h"

namespace mc::frame {
namespace {

TEST(CurlApiTest, ALibraryThatCannotServeIsAClearError) {
  auto missing = LoadCurlApiFrom("libmc-no-such-library.so.9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with(
      "cannot load the HTTP library: libmc-no-such-library.so.9"))
      << missing.error().Text();

  // Loads, but is not libcurl.
#if defined(_WIN32)
  const std::string not_curl = "kernel32.dll";
#else
  const std::string not_curl = "libz.so.1";
#endif
  auto wrong = LoadCurlApiFrom(not_curl);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(),
            "cannot load the HTTP library: " + not_curl + " lacks curl_global_init");

  auto real = LoadCurlApi();
  ASSERT_TRUE(real) << real.error().Text();
  EXPECT_EQ(*real, *LoadCurlApi());
}

// Runs that send nothing never load libcurl, nor the kernel channel module
// and its TLS libraries, nor zlib: the loader's own account
// (LD_DEBUG=files) lists every library it opens.
TEST(CurlApiTest, RunsThatSendNothingDoNotLoadIt) {
#if defined(_WIN32)
  GTEST_SKIP() << "the account is the GNU loader's";
#endif
  mc::testing::ScopedTempDir home;
  const std::vector<std::string> runs[] = {
      {"SendMetadata"}, {"spark-job-status", "-h"}, {"username"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    auto r = mc::testing::RunPlugin(args, home.path(), {{"LD_DEBUG", "files"}});
    EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << r.err;
    for (const char* heavy : {"libcurl", "kernel-channel", "libssl", "libcrypto", "libz."}) {
      EXPECT_EQ(r.err.find(heavy), std::string::npos) << heavy;
    }
  }
}

}  // namespace
}  // namespace mc::frame
