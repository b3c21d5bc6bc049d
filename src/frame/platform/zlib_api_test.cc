/*
 * Checks the two ways a load can fail, a library that cannot be opened and one without zlib's
 * functions, then that the real zlib can start and end a stream.
 */
#include "frame/platform/zlib_api.h"

#include <gtest/gtest.h>

#include <string>

namespace mc::frame {
namespace {

// A library that every system has and that is not zlib.
#if defined(_WIN32)
constexpr char kNotZlib[] = "kernel32.dll";
#else
constexpr char kNotZlib[] = "libc.so.6";
#endif

TEST(ZlibApiTest, ALibraryThatCannotServeIsAClearError) {
  auto missing = LoadZlibApiFrom("libmc-no-such-library.so.9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with(
      "cannot load the compression library: libmc-no-such-library.so.9"))
      << missing.error().Text();

  // Loads, but is not zlib.
  auto wrong = LoadZlibApiFrom(kNotZlib);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), std::string("cannot load the compression library: ") +
                                      kNotZlib + " lacks inflateInit2_");

  auto real = LoadZlibApi();
  ASSERT_TRUE(real) << real.error().Text();
  // Equal addresses show that both calls share one table.
  EXPECT_EQ(*real, *LoadZlibApi());
  // Zeroed because zlib reads the allocator fields during initialisation, and null ones select its
  // own allocator.
  z_stream stream{};
  ASSERT_EQ((*real)->InflateInit2(&stream, MAX_WBITS), Z_OK);
  EXPECT_EQ((*real)->inflateEnd(&stream), Z_OK);
}

}  // namespace
}  // namespace mc::frame
