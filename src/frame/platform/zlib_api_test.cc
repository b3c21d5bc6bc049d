#include "frame/platform/zlib_api.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(ZlibApiTest, ALibraryThatCannotServeIsAClearError) {
  auto missing = LoadZlibApiFrom("libmc-no-such-library.so.9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with(
      "cannot load the compression library: libmc-no-such-library.so.9"))
      << missing.error().Text();

  // Loads, but is not zlib.
  auto wrong = LoadZlibApiFrom("libc.so.6");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(),
            "cannot load the compression library: libc.so.6 lacks inflateInit2_");

  auto real = LoadZlibApi();
  ASSERT_TRUE(real) << real.error().Text();
  EXPECT_EQ(*real, *LoadZlibApi());
  z_stream stream{};
  ASSERT_EQ((*real)->InflateInit2(&stream, MAX_WBITS), Z_OK);
  EXPECT_EQ((*real)->inflateEnd(&stream), Z_OK);
}

}  // namespace
}  // namespace mc::frame
